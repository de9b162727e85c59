// KALVCHK: a table of command lines, each with what the checker says of it
// or nothing, in CMD files and REXX files; how lines are counted and end;
// and the program's streams and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../frontend/checker.h"
#include "support.h"

namespace {

struct Finding {
    unsigned long line;
    std::string message;
    bool operator==(const Finding &o) const
    {
        return line == o.line && message == o.message;
    }
};

void Collect(void *context, unsigned long line, const char *message)
{
    static_cast<std::vector<Finding> *>(context)->push_back({line, message});
}

std::vector<Finding> Check(const std::string &file)
{
    std::vector<Finding> findings;
    unsigned long n =
        CheckCommandFile(file.data(), file.size(), Collect, &findings);
    EXPECT_EQ(n, findings.size());
    return findings;
}

// What one line says, in a CMD file; "" for nothing.
std::string One(const std::string &line)
{
    std::vector<Finding> findings = Check(line + "\r\n");
    std::string said;
    for (const Finding &f : findings) {
        EXPECT_EQ(f.line, 1u) << line;
        said += (said.empty() ? "" : " | ") + f.message;
    }
    return said;
}

// What one line says in a REXX file, every finding's message joined by " | ".
std::string InRexx(const std::string &line)
{
    std::string said;
    for (const Finding &f : Check("/* */\n" + line + "\n"))
        said += (said.empty() ? "" : " | ") + f.message;
    return said;
}

const char USAGE[] =
    "not a keyword and a value: prints the usage, changes nothing";

TEST(CheckTest, ATableOfCommandLines)
{
    const struct {
        std::string line;
        const char *said;
    } lines[] = {
        // Clean: what the command does as written.
        {"KALVERON BlinkRate 400", ""},
        {"kalveron blinkrate 400", ""},
        {"@KALVERON NumLock 1", ""},
        {"  @  KALVERON NumLock 0", ""},
        {"C:\\TOOLS\\KALVERON.EXE MenuShowDelay 250", ""},
        {"kalveron.exe ScrollSpeed +50", ""},
        {"KALVERON ErrorFreq -2147483648", ""},
        {"KALVERON ErrorFreq 2147483647", ""},
        {"KALVERON ErrorFreq 0000000000400", ""},
        {"KALVERON BlinkRate 400 >NUL", ""},
        {"KALVERON BlinkRate 400 2>NUL", ""},
        {"KALVERON BlinkRate 400|MORE", ""},
        {"KALVERON BlinkRate 400 && ECHO done", ""},
        {"KALVERON BlinkRate 400 || ECHO failed", ""},
        {"KALVERON \"Blink\"Rate \"400\"", ""},
        {"KALVERON HELP", ""},
        {"KALVERON help me please", ""},
        {"\tKALVERON\tNoteFreq\t440", ""},
        // A CR is a blank wherever it stands (One ends each line CR LF).
        {"KALVERON BlinkRate 400\r", ""},
        {"KALVERON BlinkRate 400\r\r", ""},
        {"KALVERON\rBlinkRate\r400", ""},
        {"\rKALVERON NumLock ON\r", "value 'ON' counts as 0, which switches "
                                     "NumLock off"},
        // Not KALVERON lines, or not to be checked.
        {"REM KALVERON NumLock on", ""},
        {"ECHO KALVERON NumLock on", ""},
        {"KALVERONX NumLock on", ""},
        {"KALVERON NumLock %1", ""},
        {"KALVERON %SETTING% 400", ""},
        {"", ""},
        // Values that count as another number than the one written.
        {"KALVERON NumLock ON", "value 'ON' counts as 0, which switches "
                                "NumLock off"},
        {"KALVERON Numlock 1st", "value '1st' counts as 1, which switches "
                                 "NumLock on"},
        {"KALVERON BlinkRate 4OO", "value '4OO' counts as 4"},
        {"KALVERON BlinkRate 12.7", "value '12.7' counts as 12"},
        {"KALVERON BlinkRate 1E3", "value '1E3' counts as 1"},
        {"KALVERON BlinkRate --5", "value '--5' counts as 0"},
        {"KALVERON BlinkRate \"\"", "value '' counts as 0"},
        {"KALVERON ErrorFreq 4294967297", "value '4294967297' counts as 1"},
        {"KALVERON ErrorFreq 2147483648", "value '2147483648' counts as "
                                          "-2147483648"},
        {"KALVERON ErrorFreq -2147483649", "value '-2147483649' counts as "
                                           "2147483647"},
        {"KALVERON BlinkRate \"4\x1b\"", "value '4'$'\\033' counts as 4"},
        // C1 controls, CSI among them, are quoted as C0 controls are.
        {"KALVERON BlinkRate 4\xc2\x9b" "2J", "value '4'$'\\302\\233''2J' "
                                           "counts as 4"},
        {"KALVERON BlinkRate 4\x9b" "2J", "value '4'$'\\233''2J' counts as 4"},
        // Keywords that are none.
        {"KALVERON blinkrat 400", "unknown keyword 'blinkrat'; did you mean "
                                  "BlinkRate?"},
        {"KALVERON NUMLOK 1", "unknown keyword 'NUMLOK'; did you mean "
                              "Numlock?"},
        {"KALVERON MenuShowDleay 1", "unknown keyword 'MenuShowDleay'; did "
                                     "you mean MenuShowDelay?"},
        {"KALVERON Foo 12", "unknown keyword 'Foo'"},
        {"KALVERON HELP 1", "unknown keyword 'HELP'; HELP takes no value"},
        {"KALVERON Cursor on", "unknown keyword 'Cursor' | value 'on' counts "
                               "as 0"},
        // Every command that the line runs.
        {"ECHO set & KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"KALVERON BlinkRate 4 && KALVERON NumLock ON",
         "value 'ON' counts as 0, which switches NumLock off"},
        {"ECHO x || KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"TYPE x | KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"(KALVERON Foo 1 & KALVERON Bar 2)", "unknown keyword 'Foo' | "
                                            "unknown keyword 'Bar'"},
        {"IF ERRORLEVEL 1 KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF NOT ERRORLEVEL 1 KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF EXIST C:\\OS2 KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF NOT EXIST x.cmd KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF \"%1\"==\"x\" KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF %1 == x KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF /I %1==x IF NOT %2==y KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"IF ERRORLEVEL 1 (KALVERON Foo 1) ELSE (KALVERON Bar 2)",
         "unknown keyword 'Foo' | unknown keyword 'Bar'"},
        {"FOR %%v IN (400 500) DO KALVERON BlinkRate %%v", ""},
        {"FOR %%v IN (a b) DO KALVERON Blnk %%v", "unknown keyword 'Blnk'; "
                                                 "did you mean BlinkRate?"},
        {"CALL KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"CMD /C KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"C:\\OS2\\CMD.EXE /K KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"START /MIN /C \"a title\" KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"DETACH KALVERON Foo 1", "unknown keyword 'Foo'"},
        {"ECHO \"a & KALVERON Foo 1\"", ""},
        {"REM x & KALVERON Foo 1", ""},
        {":label & KALVERON Foo 1", ""},
        {"CMD KALVERON Foo 1", ""},
        // A CMD variable as the value hides only the value.
        {"KALVERON Blnk %1", "unknown keyword 'Blnk'; did you mean BlinkRate?"},
        {"KALVERON BlinkRate %%v", ""},
        // Shortened keywords, and the system values' own names.
        {"KALVERON Blink 400", "unknown keyword 'Blink'; did you mean BlinkRate?"},
        {"KALVERON MenuShow 400", "unknown keyword 'MenuShow'; did you mean "
                                  "MenuShowDelay?"},
        {"KALVERON WarnFreq 440", "unknown keyword 'WarnFreq'; did you mean "
                                  "WarningFreq?"},
        {"KALVERON CursorRate 400", "unknown keyword 'CursorRate'; did you "
                                    "mean BlinkRate?"},
        {"KALVERON FirstScrollRate 9", "unknown keyword 'FirstScrollRate'; did "
                                       "you mean ScrollDelay?"},
        {"KALVERON num 1", "unknown keyword 'num'; did you mean Numlock?"},
        {"KALVERON Note 440", "unknown keyword 'Note'"},
        {"KALVERON er 1", "unknown keyword 'er'"},
        // HELP with one word is one mistake.
        {"KALVERON HELP ON", "unknown keyword 'HELP'; HELP takes no value"},
        // A 1> or 2> right after the value takes its last digit.
        {"KALVERON BlinkRate 4002>NUL", "value '4002' counts as 400, as 2> "
                                        "takes its last digit"},
        {"KALVERON BlinkRate 4001>NUL", "value '4001' counts as 400, as 1> "
                                        "takes its last digit"},
        {"KALVERON NumLock 12>NUL", "value '12' counts as 1, which switches "
                                    "NumLock on, as 2> takes its last digit"},
        // Lines that print the usage.
        {"KALVERON", USAGE},
        {"KALVERON >NUL", USAGE},
        {"KALVERON BlinkRate", USAGE},
        {"KALVERON BlinkRate 2>NUL", USAGE},
        {"KALVERON MenuShowDelay 400 ms", USAGE},
        {"KALVERON \"BlinkRate 400\"", USAGE},
    };
    for (const auto &l : lines)
        EXPECT_EQ(One(l.line), l.said) << l.line;
}

// In a REXX file, a command is a line whose one clause is a literal
// string; its text is checked as CMD reads it.
TEST(CheckTest, ARexxFileChecksItsLiteralCommands)
{
    const std::string file =
        "/* REXX */\n"                                // 1
        "'KALVERON NumLock on'\n"                     // 2 checked
        "\"@KALVERON BlinkRate 4OO\";\n"              // 3 checked
        "'KALVERON Foo 1' /* a comment */\n"          // 4 checked
        "'KALVERON It''s 1'; /* one */ /* two */\n"   // 5 checked
        "'KALVERON BlinkRate' value\n"                // 6 an expression
        "'KALVERON NumLock on'x\n"                    // 7 a hex string
        "'KALVERON NumLock on'; 'KALVERON Foo 1'\n"   // 8 two clauses
        "address cmd 'KALVERON NumLock on'\n"         // 9 ADDRESS cmd
        "say 'KALVERON NumLock on'\n"                 // 10 not a command
        "/* 'KALVERON NumLock on'\n"                  // 11 in a comment
        "   'KALVERON NumLock on' */\n"               // 12 in a comment
        "say 'one',\n"                                // 13
        "  'KALVERON NumLock on'\n"                   // 14 continues 13
        "'KALVERON NumLock on\n"                      // 15 never closed
        "'KALVERON BlinkRate 400'\n"                 // 16 clean
        "'KALVERON NumLock on'\r\r\n"                // 17 checked
        "say 'one',\r\r\n"                           // 18
        "  'KALVERON NumLock on'\n"                  // 19 continues 18
        "say 'one',\n"                               // 20
        "  'two'\n"                                  // 21 continues 20
        "'KALVERON NumLock on'\n"                    // 22 checked
        "/* one\n"                                   // 23
        "   two\n"                                   // 24 in the comment
        "'KALVERON NumLock on' */\n"                 // 25 in the comment
        "'KALVERON NumLock on'\n";                   // 26 checked
    const std::vector<Finding> expected = {
        {2, "value 'on' counts as 0, which switches NumLock off"},
        {3, "value '4OO' counts as 4"},
        {4, "unknown keyword 'Foo'"},
        {5, "unknown keyword 'It's'"},
        {8, "value 'on' counts as 0, which switches NumLock off"},
        {8, "unknown keyword 'Foo'"},
        {9, "value 'on' counts as 0, which switches NumLock off"},
        {17, "value 'on' counts as 0, which switches NumLock off"},
        {22, "value 'on' counts as 0, which switches NumLock off"},
        {26, "value 'on' counts as 0, which switches NumLock off"},
    };
    EXPECT_EQ(Check(file), expected);
    // Where /* is the first text but not the first two bytes, OS/2 runs the
    // file as a batch file: that is said where the /* stands, and the rest is
    // checked as the REXX file that it was meant to be.
    const std::string notRexx = "OS/2 runs this file as a batch file, not "
                                "as REXX: /* must be its first two bytes";
    for (const std::string &before : {" ", "\r\n", "\n  \n\t"}) {
        std::vector<Finding> shifted = Check(before + file);
        const unsigned long lines =
            (unsigned long)std::count(before.begin(), before.end(), '\n');
        ASSERT_EQ(shifted.size(), expected.size() + 1) << before;
        EXPECT_EQ(shifted[0], (Finding{1 + lines, notRexx}));
        for (std::size_t i = 0; i < expected.size(); i++)
            EXPECT_EQ(shifted[i + 1], (Finding{expected[i].line + lines,
                                               expected[i].message}));
    }
}

// A command clause wherever a clause begins: after a semicolon or a
// comment, after THEN, ELSE and OTHERWISE, after a label, and ADDRESS with
// an environment and a literal command; not where a string is something
// else (DO's count, SAY's text, an expression).
TEST(CheckTest, ARexxCommandWhereverAClauseBegins)
{
    const struct {
        const char *line;
        const char *said;
    } lines[] = {
        {"x = 1; 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"/* set it */ 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"if rc = 0 then 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"if a = 'then' then 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"then 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"else 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"when n = 1 then 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"otherwise 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"Start: 'KALVERON Foo 1'", "unknown keyword 'Foo'"},
        {"ADDRESS CMD \"KALVERON Foo 1\"", "unknown keyword 'Foo'"},
        {"if rc = 0 then do; 'KALVERON Foo 1'; end", "unknown keyword 'Foo'"},
        {"do 'KALVERON Foo 1'", ""},
        {"say 'KALVERON Foo 1'", ""},
        {"address cmd", ""},
        {"address cmd 'KALVERON' x", ""},
        {"if rc = 0 then 'KALVERON' x", ""},
        {"if rc = 0", ""},
        {"x = 'KALVERON Foo 1'", ""},
    };
    for (const auto &l : lines)
        EXPECT_EQ(InRexx(l.line), l.said) << l.line;
}

// The package's calls with literal arguments, by the package's own rules:
// a keyword that names no setting, and a value that raises error 40.
TEST(CheckTest, ThePackagesCallsWithLiteralArguments)
{
    const std::string unknownSet = " for KvSet, which returns 0";
    const std::string error40 = " is no REXX whole number in range: KvSet "
                                "raises error 40";
    const struct {
        const char *line;
        std::string said;
    } lines[] = {
        {"x = KvSet('Foo', 1)", "unknown keyword 'Foo'" + unknownSet},
        {"call KvSet 'Blink', 400", "unknown keyword 'Blink'" + unknownSet +
                                    "; did you mean BlinkRate?"},
        {"say KvQuery('CursorRate')", "unknown keyword 'CursorRate' for "
                                      "KvQuery, which returns ''; did you "
                                      "mean BlinkRate?"},
        {"call kvquery \"Foo\"", "unknown keyword 'Foo' for KvQuery, which "
                                 "returns ''"},
        {"call KvSet 'BlinkRate', '4OO'", "value '4OO'" + error40},
        {"if KvSet('BlinkRate', 12.5) then nop", "value '12.5'" + error40},
        {"x = KvSet('NumLock', 2147483648)", "value '2147483648'" + error40},
        {"x = KvSet('Foo', 'x'); y = KvQuery('Bar')",
         "unknown keyword 'Foo'" + unknownSet + " | value 'x'" + error40 +
             " | unknown keyword 'Bar' for KvQuery, which returns ''"},
        // Clean, or not for the checker to say.
        {"call KvSet 'blinkrate', 1E3", ""},
        {"call KvSet 'BlinkRate', ' 400 '", ""},
        {"x = KvSet('NumLock', -0)", ""},
        {"x = KvSet(keyword, value)", ""},
        {"x = KvSet('Blink' || 'Rate', 400)", ""},
        {"x = KvSet('BlinkRate', n + 1)", ""},
        {"x = myKvSet('Foo', 1)", ""},
        {"x = KvSet('Foo')", ""},
        {"say 'KvSet(''Foo'', 1)'", ""},
        {"/* KvSet('Foo', 1) */", ""},
    };
    for (const auto &l : lines)
        EXPECT_EQ(InRexx(l.line), l.said) << l.line;
}

// A file fed in pieces gives what it gives whole, wherever the pieces
// split it; a line longer than what is kept is checked on its start, and
// a REXX comment that opens past that start still hides what follows it.
TEST(CheckTest, PiecesAndLongLinesGiveWhatTheWholeFileGives)
{
    const std::string blanks(CHECKED_LINE_MAX + 100, ' ');
    const struct {
        const char *what;
        std::string file;
        std::vector<Finding> expected;
    } files[] = {
        {"CMD", "KALVERON NumLock on\r\nECHO\r\nKALVERON Foo 1\r\x1a",
         {{1, "value 'on' counts as 0, which switches NumLock off"},
          {3, "unknown keyword 'Foo'"}}},
        {"REXX", "/* */\n'KALVERON Foo 1' /* a\n comment */\nsay 1,\n"
                 "'KALVERON Foo 2'\n\"KALVERON Foo 3\"\n",
         {{6, "unknown keyword 'Foo'"}}},
        {"long CMD line", "KALVERON Foo 1" + blanks + "\nKALVERON Foo 2\n",
         {{1, "unknown keyword 'Foo'"}, {2, "unknown keyword 'Foo'"}}},
        {"long REXX line", "/* */\nsay 1" + blanks + "/*\n"
                           "'KALVERON Foo 1'\n*/\n'KALVERON Foo 2'\n",
         {{5, "unknown keyword 'Foo'"}}},
    };
    for (const auto &f : files) {
        EXPECT_EQ(Check(f.file), f.expected) << f.what;
        for (std::size_t size : {1u, 2u, 3u, 7u, 4096u}) {
            std::vector<Finding> findings;
            FileCheck check;
            ASSERT_TRUE(BeginFileCheck(&check, Collect, &findings));
            for (std::size_t at = 0; at < f.file.size(); at += size)
                CheckPiece(&check, f.file.data() + at,
                           std::min(size, f.file.size() - at));
            const unsigned long n = EndFileCheck(&check);
            EXPECT_EQ(n, findings.size());
            EXPECT_EQ(findings, f.expected) << f.what << ", pieces of " << size;
        }
    }
}

// A file whose first line is EXTPROC is run by the program that it names:
// nothing in it is checked.
TEST(CheckTest, AnExtprocFileIsNotChecked)
{
    EXPECT_TRUE(Check("EXTPROC C:\\PERL\\PERL.EXE\r\nKALVERON Foo 1\r\n").empty());
    EXPECT_TRUE(Check("  extproc perl\nKALVERON Foo 1\n").empty());
    EXPECT_EQ(Check("ECHO EXTPROC\nKALVERON Foo 1\n").size(), 1u);
}

// Lines count from 1 whatever ends them, whatever they hold, and however
// long they are; the last may have no line end, or a Ctrl-Z.
TEST(CheckTest, LinesAreCountedWhateverTheyHold)
{
    const std::string bad = "KALVERON NumLock on";
    const std::string finding =
        "value 'on' counts as 0, which switches NumLock off";
    const struct {
        const char *what;
        std::string file;
        unsigned long line;
    } files[] = {
        {"LF", "echo\n\n" + bad + "\n", 3},
        {"CR LF", "echo\r\n\r\n" + bad + "\r\n", 3},
        {"no final line end", "echo\n" + bad, 2},
        {"a Ctrl-Z at the end", "echo\r\n" + bad + "\x1a", 2},
        {"a Ctrl-Z after the last line end", bad + "\r\n\x1a", 1},
        {"NULs before", std::string("\0\0\n", 3) + bad + "\n", 2},
        {"a 100,000-byte line before", std::string(100000, 'x') + "\n" + bad,
         2},
        {"a lone CR is no line end", "echo\r" + bad + "\n" + bad, 2},
    };
    for (const auto &f : files) {
        std::vector<Finding> found = Check(f.file);
        ASSERT_EQ(found.size(), 1u) << f.what;
        EXPECT_EQ(found[0].line, f.line) << f.what;
        EXPECT_EQ(found[0].message, finding) << f.what;
    }
    // A NUL ends a command, as the system's C strings do; a very long word
    // is shown by its start and end.
    EXPECT_EQ(One(std::string("KALVERON BlinkRate 400\0 ms", 26)), "");
    const std::string longWord = "KALVERON BlinkRate 4" +
                                 std::string(100000, 'O');
    EXPECT_EQ(One(longWord), "value '4" + std::string(27, 'O') + "..." +
                                 std::string(28, 'O') + "' counts as 4");
}

const char CHECK_USAGE[] = "Usage: kalvchk [--] FILE... (- reads standard input)\n";

class KalvchkTest : public test::DesktopTest {
protected:
    test::RunResult Kalvchk(const std::vector<std::string> &args) const
    {
        return test::RunProgram(KALVCHK_PROGRAM, args);
    }
};

// The program: findings on standard output in the order of the files and
// lines; a file that cannot be read named on standard error, the others
// still checked; exit status 0, 1 or 2; and the usage without a file.
TEST_F(KalvchkTest, FindingsStreamsAndExitStatus)
{
    const std::string clean = Folder() + "/clean.cmd";
    const std::string bad = Folder() + "/bad.cmd";
    const std::string odd = Folder() + "/odd\nname.cmd";
    test::WriteFile(clean, "@ECHO OFF\r\nKALVERON BlinkRate 400\r\n");
    test::WriteFile(bad, "KALVERON blinkrat 4\nKALVERON NumLock ON\n");
    test::WriteFile(odd, "KALVERON Foo 1\n");
    const std::string missing = Folder() + "/missing.cmd";

    test::RunResult run = Kalvchk({clean});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    run = Kalvchk({bad, clean, odd});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              bad + ":1: unknown keyword 'blinkrat'; did you mean BlinkRate?\n" +
              bad + ":2: value 'ON' counts as 0, which switches NumLock off\n"
              "'" + Folder() + "/odd'$'\\n''name.cmd':1: unknown keyword "
              "'Foo'\n");
    EXPECT_EQ(run.err, "");

    run = Kalvchk({missing, bad, Folder()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(test::Lines(run.out).size(), 2u);
    EXPECT_EQ(run.err, "KALVCHK: " + missing + ": No such file or directory\n"
                       "KALVCHK: " + Folder() + ": Is a directory\n");

    run = Kalvchk({});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, CHECK_USAGE);
}

// The host's own habits: the usage and the version asked for, on standard
// output with status 0; - for standard input; -- before a file named like
// an option; options before the files only.
TEST_F(KalvchkTest, OptionsAsTheHostsToolsTakeThem)
{
    // Run in the test's folder, with its file "stdin" as standard input.
    auto kalvchk = [this](const std::vector<std::string> &args) {
        std::vector<std::string> words = {
            "-c", "cd \"$1\" || exit 99; p=$2; shift 2; exec \"$p\" \"$@\" <stdin",
            "sh", Folder(), KALVCHK_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        return test::RunProgram("/bin/sh", words);
    };
    test::WriteFile(Folder() + "/-bad.cmd", "KALVERON Foo 1\n");
    test::WriteFile(Folder() + "/stdin", "KALVERON NumLock ON\n");
    const std::string foo = "-bad.cmd:1: unknown keyword 'Foo'\n";
    const std::string on = "-:1: value 'ON' counts as 0, which switches NumLock off\n";
    const std::string unknown = ": unknown option\n" + std::string(CHECK_USAGE);
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"--help"}, CHECK_USAGE, "", 0},
        {{"-h", "-bad.cmd"}, CHECK_USAGE, "", 0},
        {{"--version"}, "KALVCHK v." KALVERON_VERSION "\n", "", 0},
        {{"-"}, on, "", 1},
        {{"--", "-bad.cmd", "-"}, foo + on, "", 1},
        {{"-bad.cmd"}, "", "KALVCHK: -bad.cmd" + unknown, 2},
        {{"--"}, "", CHECK_USAGE, 2},
        {{"-x", "--help"}, "", "KALVCHK: -x" + unknown, 2},
        {{"--", "--help"}, "", "KALVCHK: --help: No such file or directory\n", 2},
    };
    for (const auto &c : cases) {
        test::RunResult run = kalvchk(c.args);
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
        EXPECT_EQ(run.status, c.status) << c.args[0];
    }
}

// The check that README and kalvchk(1) show is what the program prints, and
// the other examples, and what KALVSAVE writes, are clean.
TEST_F(KalvchkTest, TheChecksThatTheTextsShow)
{
    const std::string readme = test::ReadFile(KALVERON_SOURCE "/README.md");
    const std::string command = "    $ kalvchk examples/profile.cmd\n";
    const std::size_t at = readme.find(command);
    ASSERT_NE(at, std::string::npos);
    std::string shown;
    for (const std::string &line :
         test::Lines(readme.substr(at + command.size()))) {
        if (line.rfind("    ", 0) != 0)
            break;
        shown += line.substr(4) + "\n";
    }
    // From the source folder, as README runs it.
    const std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(KALVERON_SOURCE), 0);
    test::RunResult run = Kalvchk({"examples/profile.cmd"});
    test::RunResult others =
        Kalvchk({"examples/startup.cmd", "examples/kvdemo.cmd"});
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, shown);
    EXPECT_EQ(others.status, 0) << others.out;
    EXPECT_EQ(others.out, "");

    // kalvchk(1)'s example is the same check, from the examples folder.
    const std::string page = test::ReadFile(KALVERON_SOURCE "/frontend/kalvchk.1");
    const std::string example = ".SH EXAMPLES\n.nf\n$ kalvchk profile.cmd\n";
    const std::size_t from = page.find(example);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = page.find(".fi\n", from);
    std::string inPage = page.substr(from + example.size(),
                                     to - from - example.size());
    std::string expected;
    for (const std::string &line : test::Lines(shown))
        expected += line.substr(std::strlen("examples/")) + "\n";
    EXPECT_EQ(inPage, expected);

    ASSERT_EQ(Tool({"set", "sysvalue", "9", "-7"}).status, 0);
    test::RunResult saved = Kalvsave();
    const std::string file = Folder() + "/saved.cmd";
    test::WriteFile(file, saved.out);
    run = Kalvchk({file});
    EXPECT_EQ(run.status, 0) << run.out;
}

// It reads the files it is given and nothing else: no desktop.
TEST_F(KalvchkTest, ReadsNoDesktop)
{
    const std::string file = Folder() + "/startup.cmd";
    test::WriteFile(file, "KALVERON BlinkRate 400\n");
    ASSERT_EQ(mkdir(StatePath().c_str(), 0700), 0); // no desktop could be read
    EXPECT_EQ(Kalvchk({file}).status, 0);
    EXPECT_TRUE(Trace().empty());
}

// It reads regular files and pipes alone, never waits for a FIFO's writer,
// and holds a bounded part of what it reads: a 64 MiB line, and the line
// after it, are checked within 32 MiB of address space.
TEST_F(KalvchkTest, ReadsFilesAndPipesWithinBoundedMemory)
{
    const std::string zero = Folder() + "/zero.cmd", fifo = Folder() + "/fifo";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string file, err;
        int status;
    } cases[] = {
        {zero, "KALVCHK: " + zero + ": a device, not a command file\n", 2},
        {"/dev/null", "KALVCHK: /dev/null: a device, not a command file\n", 2},
        {fifo, "", 0},
    };
    for (const auto &c : cases) {
        test::RunResult run = Kalvchk({c.file});
        EXPECT_EQ(run.err, c.err) << c.file;
        EXPECT_EQ(run.status, c.status) << c.file;
    }

    const std::string large = Folder() + "/large.cmd";
    const std::string after = "\nKALVERON Foo 1\n";
    const off_t size = off_t(64) << 20;
    test::WriteFile(large, "");
    ASSERT_EQ(truncate(large.c_str(), size), 0);
    {
        std::ofstream out(large, std::ios::binary | std::ios::in);
        out.seekp(size);
        out << after;
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory alone takes more address space.
    const std::string limit = "";
#else
    const std::string limit = "ulimit -v 32768 && ";
#endif
    test::RunResult run = test::RunProgram(
        "/bin/sh", {"-c", limit + "exec \"$0\" \"$1\"", KALVCHK_PROGRAM,
                    large});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, large + ":2: unknown keyword 'Foo'\n");
    EXPECT_EQ(run.status, 1);
}

} // namespace
