#include "checker.h"

#include <stdlib.h>
#include <string.h>

#include "../settings/settings.h"
#include "../settings/words.h"

static const char UNKNOWN_KEYWORD[] = "unknown keyword ";
static const char DID_YOU_MEAN[] = "; did you mean ";
static const char VALUE[] = "value ";
static const char COUNTS_AS[] = " counts as ";
static const char NUMLOCK_ON[] = ", which switches NumLock on";
static const char NUMLOCK_OFF[] = ", which switches NumLock off";
static const char HELP_TAKES_NO_VALUE[] = "; HELP takes no value";
static const char AS[] = ", as ";
static const char TAKES_ITS_LAST_DIGIT[] = "> takes its last digit";
static const char USAGE[] =
    "not a keyword and a value: prints the usage, changes nothing";
static const char KVSET_RETURNS_0[] = " for KvSet, which returns 0";
static const char KVQUERY_RETURNS_NOTHING[] =
    " for KvQuery, which returns ''";
static const char NO_WHOLE_NUMBER[] =
    " is no REXX whole number in range: KvSet raises error 40";
static const char NOT_REXX[] =
    "OS/2 runs this file as a batch file, not as REXX: /* must be its first "
    "two bytes";

/* A word in a message is shown whole up to this many bytes, else its start
 * and end around "...". */
enum { SHOWN_WORD_MAX = 60 };

/* A message, built up to its fixed size. */
struct Message {
    char text[SHOWN_WORD_MAX * 2 + 160];
    size_t length;
};

static void Add(Message *m, const char *text, size_t length)
{
    if (length > sizeof m->text - 1 - m->length)
        length = sizeof m->text - 1 - m->length;
    memcpy(m->text + m->length, text, length);
    m->length += length;
    m->text[m->length] = '\0';
}

static void AddText(Message *m, const char *text)
{
    Add(m, text, strlen(text));
}

/* A word as written, between single quotes, or, when it holds control
 * bytes, as the core shows such names, which quotes it itself. */
static void AddWord(Message *m, const char *word)
{
    char shown[SHOWN_WORD_MAX];
    const size_t length = ShowNamePart(word, 0, 0, 0);
    const int quoted = length != strlen(word);

    if (!quoted)
        Add(m, "'", 1);
    if (length <= SHOWN_WORD_MAX) {
        ShowNamePart(word, 0, length, shown);
        Add(m, shown, length);
    } else {
        const size_t part = (SHOWN_WORD_MAX - 3) / 2;
        ShowNamePart(word, 0, part, shown);
        Add(m, shown, part);
        Add(m, "...", 3);
        ShowNamePart(word, length - part, part, shown);
        Add(m, shown, part);
    }
    if (!quoted)
        Add(m, "'", 1);
}

static void Report(const Message *m, unsigned long line, FindingSink sink,
                   void *context, unsigned long *findings)
{
    sink(context, line, m->text);
    (*findings)++;
}

/* The command processor reads a CR anywhere in a line as a blank, so a
 * line that ends CR CR LF, as some editors leave it, is still a command. */
static int IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

static int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Where CMD ends the command: a redirection, a pipe or a separator (>, <,
 * |, &, and so 2>, && and ||). */
static int EndsCommand(const char *at, const char *end)
{
    if (*at == '>' || *at == '<' || *at == '|' || *at == '&')
        return 1;
    return IsDigit(*at) && at + 1 != end && at[1] == '>';
}

/* The words of a command as the OS/2 runtime splits them: runs of blanks
 * and tabs separate them, a stretch in double quotes belongs to the word,
 * blanks and all, and a backslash before a double quote is a double quote.
 * The program's word and the first two after it are kept; the rest are
 * only counted. */
struct Command {
    enum { KEPT = 3 };
    char *word[KEPT];
    unsigned count;     /* the words after the program's */
    int usesVariable;   /* a word after it holds a CMD variable's % */
    unsigned cutWord;   /* the word that a 1> or 2> right after it cut, */
    char cutDigit;      /* and the digit that it took; else 0 */
};

/* Splits text into command, its words written into buffer, which holds at
 * least length + Command::KEPT bytes. */
static void Split(const char *text, size_t length, char *buffer,
                  Command *command)
{
    const char *at = text, *end = text + length;
    unsigned words = 0;

    command->count = 0;
    command->usesVariable = 0;
    command->cutWord = 0;
    command->cutDigit = 0;
    for (unsigned i = 0; i < Command::KEPT; i++)
        command->word[i] = 0;
    for (;;) {
        int quoted = 0;
        char *word = buffer;

        while (at != end && IsBlank(*at))
            at++;
        if (at == end || EndsCommand(at, end))
            break;
        while (at != end && (quoted || (!IsBlank(*at) &&
                                        !EndsCommand(at, end)))) {
            if (*at == '\\' && at + 1 != end && at[1] == '"') {
                *buffer++ = '"';
                at += 2;
            } else if (*at == '"') {
                quoted = !quoted;
                at++;
            } else {
                if (*at == '%' && words > 0)
                    command->usesVariable = 1;
                *buffer++ = *at++;
            }
        }
        /* 4002>NUL: the 2 is the redirection's, not the word's. */
        if (!quoted && at != end && IsDigit(*at) && buffer != word) {
            command->cutWord = words;
            command->cutDigit = *at;
        }
        if (words < Command::KEPT) {
            *buffer++ = '\0';
            command->word[words] = word;
        } else {
            buffer = word; /* only counted */
        }
        words++;
    }
    command->count = words > 0 ? words - 1 : 0;
}


/* An optional sign and digits, nothing else. */
static int IsPlainDecimal(const char *word)
{
    if (*word == '+' || *word == '-')
        word++;
    if (!IsDigit(*word))
        return 0;
    while (IsDigit(*word))
        word++;
    return *word == '\0';
}

/* Whether a plain decimal lies from -2^31 to 2^31-1, where the command's
 * conversion reads it as written rather than wrapped. */
static int FitsAsWritten(const char *word)
{
    const char *limit = *word == '-' ? "2147483648" : "2147483647";
    size_t digits;

    if (*word == '+' || *word == '-')
        word++;
    while (*word == '0' && word[1] != '\0')
        word++;
    digits = strlen(word);
    return digits < 10 || (digits == 10 && strcmp(word, limit) <= 0);
}

/* A keyword that names no setting, shown as the file spells it, then what
 * names it (suffix), then the setting that it may have meant, found by its
 * folded form (folded, or null for none), or HELP's own word. */
static void ReportUnknownKeyword(const char *keyword, const char *folded,
                                 const char *suffix, unsigned long line,
                                 FindingSink sink, void *context,
                                 unsigned long *findings)
{
    const Setting *nearest = folded != 0 ? NearestSetting(folded) : 0;
    Message m;

    m.length = 0;
    AddText(&m, UNKNOWN_KEYWORD);
    AddWord(&m, keyword);
    AddText(&m, suffix);
    if (nearest != 0) {
        AddText(&m, DID_YOU_MEAN);
        AddText(&m, nearest->displayName);
        AddText(&m, "?");
    } else if (folded != 0 && *suffix == '\0' && strcmp(folded, "help") == 0) {
        AddText(&m, HELP_TAKES_NO_VALUE);
    }
    Report(&m, line, sink, context, findings);
}

/* The keyword is shown as the file spells it, folded only to be looked up;
 * the value as the command gets it, and with the digit that a redirection
 * right after it took (cutDigit), when one did; a null value, one that a
 * CMD variable gives, is not checked. */
static void CheckKeywordAndValue(const char *keyword, const char *value,
                                 char cutDigit, unsigned long line,
                                 FindingSink sink, void *context,
                                 unsigned long *findings)
{
    char folded[SETTING_NAME_MAX + 8];
    const size_t keywordLength = strlen(keyword);
    const int fits = keywordLength < sizeof folded;
    const Setting *setting = 0;
    int isHelp = 0;
    Message m;

    if (fits) {
        memcpy(folded, keyword, keywordLength + 1);
        FoldKeyword(folded);
        setting = FindSetting(folded);
        isHelp = strcmp(folded, "help") == 0;
    }
    if (setting == 0)
        ReportUnknownKeyword(keyword, fits ? folded : 0, "", line, sink,
                             context, findings);
    /* HELP with a word is one mistake, said above. */
    if (value != 0 && !isHelp &&
        (cutDigit != 0 || !IsPlainDecimal(value) || !FitsAsWritten(value))) {
        char counted[VALUE_TEXT_SIZE];
        const int32_t number = ConvertValue(value, strlen(value));
        m.length = 0;
        AddText(&m, VALUE);
        if (cutDigit != 0) {
            /* The word as written: the value and the digit taken. */
            const size_t length = strlen(value);
            char *written = (char *)malloc(length + 2);
            if (written == 0)
                return;
            memcpy(written, value, length);
            written[length] = cutDigit;
            written[length + 1] = '\0';
            AddWord(&m, written);
            free(written);
        } else {
            AddWord(&m, value);
        }
        AddText(&m, COUNTS_AS);
        Add(&m, counted, FormatValue(number, counted));
        if (setting != 0 && setting->handler == HANDLER_NUMLOCK)
            AddText(&m, number != 0 ? NUMLOCK_ON : NUMLOCK_OFF);
        if (cutDigit != 0) {
            AddText(&m, AS);
            Add(&m, &cutDigit, 1);
            AddText(&m, TAKES_ITS_LAST_DIGIT);
        }
        Report(&m, line, sink, context, findings);
    }
}

static const char *SkipBlanks(const char *at, const char *end)
{
    while (at != end && IsBlank(*at))
        at++;
    return at;
}

/* The end of the word at `at`: blanks end it, and not inside quotes. */
static const char *WordEnd(const char *at, const char *end)
{
    int quoted = 0;

    for (; at != end && (quoted || !IsBlank(*at)); at++)
        if (*at == '"')
            quoted = !quoted;
    return at;
}

/* Whether the word from at to wordEnd is name, in any letter case (name in
 * lower case). */
static int WordIs(const char *at, const char *wordEnd, const char *name)
{
    for (; at != wordEnd && *name != '\0'; at++, name++) {
        if (FoldLetter(*at) != *name)
            return 0;
    }
    return at == wordEnd && *name == '\0';
}

/* Whether the word from at to wordEnd runs the program name (in lower
 * case): name or name.exe in any letter case, with or without a path. */
static int IsProgram(const char *at, const char *wordEnd, const char *name)
{
    char exe[16];
    const size_t length = strlen(name);

    for (const char *p = at; p != wordEnd; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            at = p + 1;
    memcpy(exe, name, length);
    memcpy(exe + length, ".exe", sizeof ".exe");
    return WordIs(at, wordEnd, name) || WordIs(at, wordEnd, exe);
}

/* Checks one command, from at to end, when its program is KALVERON. */
static unsigned long CheckCommand(const char *at, const char *end,
                                  unsigned long line, FindingSink sink,
                                  void *context)
{
    unsigned long findings = 0;
    char *buffer;
    Command command;

    buffer = (char *)malloc((size_t)(end - at) + Command::KEPT);
    if (buffer == 0)
        return 0;
    Split(at, (size_t)(end - at), buffer, &command);
    if (command.word[0] == 0 ||
        !IsProgram(command.word[0], command.word[0] + strlen(command.word[0]),
                   "kalveron")) {
        free(buffer);
        return 0;
    }
    /* A CMD variable in the keyword, or among words that may be any
     * number, hides what the command does; in the value, only the value. */
    if (command.usesVariable &&
        (command.count != 2 || strchr(command.word[1], '%') != 0)) {
        free(buffer);
        return 0;
    }
    if (command.count == 2) {
        const int valueVariable = strchr(command.word[2], '%') != 0;
        CheckKeywordAndValue(command.word[1], valueVariable ? 0 : command.word[2],
                             command.cutWord == 2 ? command.cutDigit : 0,
                             line, sink, context, &findings);
    } else {
        /* HELP alone, or with two or more words, lists the settings. */
        if (command.count != 0)
            FoldKeyword(command.word[1]);
        if (command.count == 0 || strcmp(command.word[1], "help") != 0) {
            Message m;
            m.length = 0;
            AddText(&m, USAGE);
            Report(&m, line, sink, context, &findings);
        }
    }
    free(buffer);
    return findings;
}

/* Where the command that a command runs starts: past IF and its condition,
 * ELSE, FOR and its set, and the programs that run another (CALL, CMD /C or
 * /K, START with its options and title, DETACH); `at` itself for any other. */
static const char *RunCommand(const char *at, const char *end)
{
    for (;;) {
        at = SkipBlanks(at, end);
        while (at != end && (*at == '@' || *at == '('))
            at = SkipBlanks(at + 1, end);
        const char *wordEnd = WordEnd(at, end);
        const char *next = SkipBlanks(wordEnd, end);
        if (WordIs(at, wordEnd, "if")) {
            const char *w = next, *e = WordEnd(w, end);
            if (WordIs(w, e, "/i"))
                w = SkipBlanks(e, end), e = WordEnd(w, end);
            if (WordIs(w, e, "not"))
                w = SkipBlanks(e, end), e = WordEnd(w, end);
            if (WordIs(w, e, "errorlevel") || WordIs(w, e, "exist")) {
                w = SkipBlanks(e, end);
                e = WordEnd(w, end);
            } else if (e - w >= 2 && e[-1] == '=' && e[-2] == '=') {
                /* a== b */
                w = SkipBlanks(e, end);
                e = WordEnd(w, end);
            } else if (memchr(w, '=', (size_t)(e - w)) == 0) {
                /* a == b, or a ==b */
                const char *sign = SkipBlanks(e, end);
                const char *signEnd = WordEnd(sign, end);
                if (signEnd - sign == 2 && sign[0] == '=' && sign[1] == '=')
                    signEnd = WordEnd(SkipBlanks(signEnd, end), end);
                e = signEnd;
            }
            at = e;
        } else if (WordIs(at, wordEnd, "for")) {
            /* FOR %%v IN (set) DO command: the set may hold blanks. */
            const char *close = (const char *)memchr(at, ')', (size_t)(end - at));
            const char *w = close != 0 ? SkipBlanks(close + 1, end) : end;
            const char *e = WordEnd(w, end);
            if (!WordIs(w, e, "do"))
                return end;
            at = e;
        } else if (WordIs(at, wordEnd, "call") || WordIs(at, wordEnd, "detach") ||
                   WordIs(at, wordEnd, "else")) {
            at = wordEnd;
        } else if (IsProgram(at, wordEnd, "cmd")) {
            const char *e = WordEnd(next, end);
            if (!WordIs(next, e, "/c") && !WordIs(next, e, "/k"))
                return at;
            at = e;
        } else if (WordIs(at, wordEnd, "start")) {
            const char *w = next, *e = WordEnd(w, end);
            while (w != end && *w == '/')
                w = SkipBlanks(e, end), e = WordEnd(w, end);
            if (w != end && *w == '"')
                w = SkipBlanks(e, end);
            return w;
        } else {
            return at;
        }
    }
}

/* Whether the bytes before and after a V at `at`, in text, spell what stands
 * around the V of a name, in any letter case. */
static int SpellsAround(const char *text, const char *end, const char *at,
                        const char *before, const char *after)
{
    const size_t b = strlen(before), a = strlen(after);
    if ((size_t)(at - text) < b || (size_t)(end - at) <= a)
        return 0;
    for (size_t i = 0; i < b; i++)
        if (FoldLetter(at[(ptrdiff_t)i - (ptrdiff_t)b]) != before[i])
            return 0;
    for (size_t i = 0; i < a; i++)
        if (FoldLetter(at[i + 1]) != after[i])
            return 0;
    return 1;
}

/* Whether KALVERON, or with package set KvSet or KvQuery, stands in the
 * line, in any letter case: nothing in a line without them is checked, and
 * most lines are such.  Found from their V, by the C library's fast
 * search. */
static int Mentions(const char *text, size_t length, int package)
{
    const char *end = text + length;
    for (int upper = 0; upper < 2; upper++) {
        const char v = upper ? 'V' : 'v';
        for (const char *at = text;
             (at = (const char *)memchr(at, v, (size_t)(end - at))) != 0; at++)
            if (SpellsAround(text, end, at, "kal", "eron") ||
                (package && (SpellsAround(text, end, at, "k", "set") ||
                             SpellsAround(text, end, at, "k", "query"))))
                return 1;
    }
    return 0;
}

static int MentionsKalveron(const char *text, size_t length)
{
    return Mentions(text, length, 0);
}

/* Each command of a line: those that &, && and || join and | pipes, and
 * those in ( ) groups, with what IF, FOR and the programs that run another
 * run, are checked one by one. */
unsigned long CheckCommandLine(const char *text, size_t length,
                               unsigned long line, FindingSink sink,
                               void *context)
{
    const void *nul;
    const char *at = text, *end;
    unsigned long findings = 0;
    unsigned depth = 0;

    if (!MentionsKalveron(text, length))
        return 0;
    /* The system hands a command on as a C string: a NUL ends it. */
    nul = memchr(text, '\0', length);
    if (nul != 0) {
        length = (size_t)((const char *)nul - text);
        if (!MentionsKalveron(text, length))
            return 0;
    }
    end = text + length;
    while (at != end) {
        const char *start = RunCommand(at, end), *stop;
        int quoted = 0;
        /* A REM line, and a label, run nothing, whatever follows. */
        if (start != end && (*start == ':' ||
                             WordIs(start, WordEnd(start, end), "rem")))
            break;
        /* Groups opened before the command's start. */
        for (const char *p = at; p != start; p++)
            depth += *p == '(';
        for (stop = start; stop != end; stop++) {
            if (*stop == '"')
                quoted = !quoted;
            if (quoted)
                continue;
            if (*stop == '&' || (*stop == '|'))
                break;
            if (*stop == ')' && depth > 0)
                break;
        }
        findings += CheckCommand(start, stop, line, sink, context);
        at = stop;
        while (at != end && (*at == '&' || *at == '|' ||
                             (*at == ')' && depth > 0) || IsBlank(*at)))
            if (*at++ == ')')
                depth--;
    }
    return findings;
}

static int IsSymbolCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
           c == '.' || c == '_' || c == '!' || c == '?' || c == '(';
}

/* The bytes that end a stretch of REXX code outside comments and strings:
 * a quote and a slash. */
static const unsigned char STOPS_CODE[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, /* " ' / */
};

/* Follows the comments and strings of a piece of a line into state, a
 * byte at a time, so that a pair that opens or closes a comment may fall
 * across two pieces. */
static void FollowRexx(const char *at, const char *end, RexxState *state)
{
    /* The state in locals, so that the loop keeps it in registers. */
    unsigned long depth = state->depth;
    char quote = state->quote, held = state->held, last = state->last;

    while (at != end) {
        if (quote != 0) {
            /* A string runs to its quote: found by the fast search. */
            const char *close = (const char *)memchr(at, quote, (size_t)(end - at));
            if (close == 0)
                break;
            last = quote;
            quote = 0;
            at = close + 1;
            continue;
        }
        if (depth == 0 && held == 0) {
            /* Outside comments and strings only a quote or a slash matters,
             * and the last byte that is no blank before it. */
            const char *p = at;
            while (p != end && !STOPS_CODE[(unsigned char)*p])
                p++;
            for (const char *q = p; q != at; q--)
                if (!IsBlank(q[-1])) {
                    last = q[-1];
                    break;
                }
            if (p == end)
                break;
            at = p + 1;
            if (*p == '/')
                held = '/';
            else
                quote = *p;
            continue;
        }
        if (depth > 0 && held == 0) {
            /* In a comment only a star matters: one that closes it, or one
             * that opens a comment within it. */
            const char *star = (const char *)memchr(at, '*', (size_t)(end - at));
            if (star == 0) {
                held = end[-1] == '/' ? '/' : 0;
                break;
            }
            if (star > at && star[-1] == '/') {
                depth++;
                at = star + 1;
                continue;
            }
            held = '*';
            at = star + 1;
            continue;
        }
        const char c = *at++, before = held;
        held = 0;
        if (before == '/' && c == '*') {
            depth++;
            continue;
        }
        if (before == '*' && c == '/') {
            depth--;
            continue;
        }
        if (before == '/' && depth == 0)
            last = '/';
        if (c == '/' || (c == '*' && depth > 0))
            held = c;
        else if (depth == 0 && (c == '\'' || c == '"'))
            quote = c;
        else if (depth == 0 && !IsBlank(c))
            last = c;
    }
    state->depth = depth;
    state->quote = quote;
    state->held = held;
    state->last = last;
}

/* A string ends with its line; a comma last on the line goes on to the
 * next. */
static void EndRexxLine(RexxState *state)
{
    if (state->quote != 0 || (state->held == '/' && state->depth == 0))
        state->last = state->quote != 0 ? state->quote : '/';
    state->quote = 0;
    state->held = 0;
    state->continued = state->last == ',';
    state->last = 0;
}

/* The bytes from `at` on that make a symbol (a keyword, a name, a label). */
static const char *SymbolEnd(const char *at, const char *end)
{
    while (at != end && IsSymbolCharacter(*at) && *at != '(')
        at++;
    return at;
}

/* The clause from at to end, its comments blanked, when it is a command:
 * a literal string alone, after any label and THEN, ELSE or OTHERWISE, or
 * after IF or WHEN and their condition's THEN, or after ADDRESS and an
 * environment's name.  Its text, its doubled quotes made single, is
 * checked as CMD reads it. */
static unsigned long CheckRexxClause(const char *at, const char *end,
                                     unsigned long line, FindingSink sink,
                                     void *context)
{
    unsigned long findings = 0;
    char *command, *out;
    char quote;

    for (;;) {
        at = SkipBlanks(at, end);
        const char *word = SymbolEnd(at, end);
        const char *next = SkipBlanks(word, end);
        if (word == at)
            break;
        if (next != end && *next == ':' && word != at) {
            at = next + 1; /* a label */
        } else if (WordIs(at, word, "then") || WordIs(at, word, "else") ||
                   WordIs(at, word, "otherwise")) {
            at = word;
        } else if (WordIs(at, word, "if") || WordIs(at, word, "when")) {
            /* Its condition runs to its THEN, outside strings. */
            const char *p = word;
            char inString = 0;
            for (; p != end; p++) {
                if (inString != 0) {
                    inString = *p == inString ? 0 : inString;
                } else if (*p == '\'' || *p == '"') {
                    inString = *p;
                } else if (IsSymbolCharacter(*p)) {
                    const char *e = SymbolEnd(p, end);
                    if (e == p)
                        e = p + 1;
                    else if (WordIs(p, e, "then"))
                        break;
                    p = e - 1;
                }
            }
            if (p == end)
                return 0;
            at = p;
        } else if (WordIs(at, word, "address")) {
            /* ADDRESS env 'command': the environment is a name. */
            const char *environment = next;
            const char *environmentEnd = SymbolEnd(environment, end);
            if (environmentEnd == environment)
                return 0;
            at = SkipBlanks(environmentEnd, end);
            if (at == end || (*at != '\'' && *at != '"'))
                return 0;
            break;
        } else {
            return 0;
        }
    }
    if (at == end || (*at != '\'' && *at != '"'))
        return 0;
    quote = *at++;
    command = (char *)malloc((size_t)(end - at) + 1);
    if (command == 0)
        return 0;
    for (out = command;; at++) {
        if (at == end)
            break;
        if (*at == quote && at + 1 != end && at[1] == quote)
            *out++ = *at++;
        else if (*at == quote)
            break;
        else
            *out++ = *at;
    }
    if (at != end) {
        at++;
        if (at != end && IsSymbolCharacter(*at))
            at = 0; /* 'abc'x, a concatenation, a call */
        else if (SkipBlanks(at, end) != end)
            at = 0; /* an expression */
    } else {
        at = 0; /* no closing quote */
    }
    if (at != 0)
        findings = CheckCommandLine(command, (size_t)(out - command), line,
                                    sink, context);
    free(command);
    return findings;
}

/* One argument of a call, from at to end: its value when it is a literal,
 * a string alone or a number (with a sign), into value (terminated, at most
 * size - 1 bytes kept); false for any other expression. */
static int LiteralArgument(const char *at, const char *end, char *value,
                           size_t size, size_t *length)
{
    size_t n = 0;

    at = SkipBlanks(at, end);
    while (end != at && IsBlank(end[-1]))
        end--;
    if (at == end)
        return 0;
    if (*at == '\'' || *at == '"') {
        const char quote = *at++;
        for (; at != end; at++) {
            if (*at == quote && at + 1 != end && at[1] == quote)
                at++;
            else if (*at == quote)
                break;
            if (n + 1 < size)
                value[n] = *at;
            n++;
        }
        if (at == end || at + 1 != end)
            return 0; /* unclosed, or more after it: 'a'x, 'a' || b */
    } else {
        const char *p = at;
        if (*p == '+' || *p == '-')
            p++;
        if (p == end || !(IsDigit(*p) || *p == '.'))
            return 0;
        for (p = at; p != end; p++) {
            const int sign = (*p == '+' || *p == '-') &&
                             (p == at || p[-1] == 'e' || p[-1] == 'E');
            if (!IsDigit(*p) && *p != '.' && *p != 'e' && *p != 'E' && !sign)
                return 0;
        }
        for (p = at; p != end; p++, n++)
            if (n + 1 < size)
                value[n] = *p;
    }
    value[n < size ? n : size - 1] = '\0';
    *length = n;
    return 1;
}

/* Checks a call of KvSet or KvQuery with the arguments from at to end (a
 * function call's, between its parentheses, or CALL's): a keyword that names
 * no setting, and a value that is no REXX whole number, by the package's
 * own rules (FoldKeyword, FindSetting, ConvertWholeNumber). */
static void CheckPackageCall(int isSet, const char *at, const char *end,
                             unsigned long line, FindingSink sink,
                             void *context, unsigned long *findings)
{
    const char *arguments[2] = {0, 0}, *argumentsEnd[2] = {0, 0};
    unsigned count = 0;
    unsigned long depth = 0;
    char quote = 0;
    const char *from = at;

    for (const char *p = at;; p++) {
        if (p != end && quote != 0) {
            quote = *p == quote ? 0 : quote;
            continue;
        }
        if (p == end || (depth == 0 && *p == ',')) {
            if (count < 2) {
                arguments[count] = from;
                argumentsEnd[count] = p;
            }
            count++;
            if (p == end)
                break;
            from = p + 1;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == '(') {
            depth++;
        } else if (*p == ')' && depth > 0) {
            depth--;
        }
    }
    if (count != (isSet ? 2u : 1u))
        return; /* an incorrect call, which REXX itself reports */
    char keyword[SETTING_NAME_MAX + 8];
    size_t length;
    Message m;
    /* Whether it names a setting is the package's own rule; the folded
     * word serves only to suggest one. */
    if (LiteralArgument(arguments[0], argumentsEnd[0], keyword, sizeof keyword,
                        &length) &&
        (length >= sizeof keyword || FindSettingWord(keyword, length) == 0)) {
        const int whole = length < sizeof keyword &&
                          memchr(keyword, '\0', length) == 0;
        char folded[SETTING_NAME_MAX + 8];
        if (whole) {
            memcpy(folded, keyword, length + 1);
            FoldKeyword(folded);
        }
        ReportUnknownKeyword(keyword, whole ? folded : 0,
                             isSet ? KVSET_RETURNS_0 : KVQUERY_RETURNS_NOTHING,
                             line, sink, context, findings);
    }
    char value[64];
    int32_t number;
    if (isSet && LiteralArgument(arguments[1], argumentsEnd[1], value,
                                 sizeof value, &length) &&
        (length >= sizeof value || !ConvertWholeNumber(value, length, &number))) {
        m.length = 0;
        AddText(&m, VALUE);
        AddWord(&m, value);
        AddText(&m, NO_WHOLE_NUMBER);
        Report(&m, line, sink, context, findings);
    }
}

/* The package's calls in a clause, its comments blanked: KvSet(...) and
 * KvQuery(...) wherever they stand, and CALL KvSet or KvQuery. */
static unsigned long CheckPackageCalls(const char *at, const char *end,
                                       unsigned long line, FindingSink sink,
                                       void *context)
{
    unsigned long findings = 0;
    const char *first = SkipBlanks(at, end);
    const char *firstEnd = SymbolEnd(first, end);
    char quote = 0;

    if (WordIs(first, firstEnd, "call")) {
        const char *name = SkipBlanks(firstEnd, end);
        const char *nameEnd = SymbolEnd(name, end);
        const int isSet = WordIs(name, nameEnd, "kvset");
        if (isSet || WordIs(name, nameEnd, "kvquery"))
            CheckPackageCall(isSet, nameEnd, end, line, sink, context,
                             &findings);
        return findings;
    }
    for (const char *p = at; p != end; p++) {
        if (quote != 0) {
            quote = *p == quote ? 0 : quote;
            continue;
        }
        if (*p == '\'' || *p == '"') {
            quote = *p;
            continue;
        }
        if (!IsSymbolCharacter(*p) || *p == '(')
            continue;
        const char *nameEnd = SymbolEnd(p, end);
        const int isSet = WordIs(p, nameEnd, "kvset");
        if ((isSet || WordIs(p, nameEnd, "kvquery")) && nameEnd != end &&
            *nameEnd == '(' && (p == at || !IsSymbolCharacter(p[-1]))) {
            /* Its arguments run to the parenthesis that closes it. */
            unsigned long depth = 1;
            char inString = 0;
            const char *close = nameEnd + 1;
            for (; close != end; close++) {
                if (inString != 0)
                    inString = *close == inString ? 0 : inString;
                else if (*close == '\'' || *close == '"')
                    inString = *close;
                else if (*close == '(')
                    depth++;
                else if (*close == ')' && --depth == 0)
                    break;
            }
            if (close != end)
                CheckPackageCall(isSet, nameEnd + 1, close, line, sink,
                                 context, &findings);
        }
        p = nameEnd - 1;
    }
    return findings;
}

/* The clauses of a REXX line: split at its semicolons, outside strings and
 * comments, with every comment blanked, each clause is checked.  A clause
 * that goes on from the line before is not a command, nor one that goes on
 * to the next, or into a comment that the line leaves open; state follows
 * the comments and strings across lines. */
static unsigned long CheckRexxLine(const char *text, size_t length,
                                   unsigned long line, RexxState *state,
                                   FindingSink sink, void *context)
{
    /* A line that starts inside a comment may go on with a clause that
     * began before it, as one that a comma continues does. */
    const int continued = state->continued || state->depth > 0;
    unsigned long depth = state->depth, findings = 0;
    char *clean;
    char quote = 0;
    size_t start = 0, i;
    int first = 1;

    FollowRexx(text, text + length, state);
    if (!Mentions(text, length, 1) ||
        (clean = (char *)malloc(length + 1)) == 0)
        return 0;
    /* A copy with comments as blanks, so that only clauses remain. */
    for (i = 0; i < length; i++) {
        const char c = text[i];
        clean[i] = c;
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (depth > 0 || (c == '/' && i + 1 < length && text[i + 1] == '*')) {
            if (c == '/' && i + 1 < length && text[i + 1] == '*') {
                depth++;
                clean[i] = clean[i + 1] = ' ';
                i++;
                clean[i] = ' ';
            } else if (c == '*' && i + 1 < length && text[i + 1] == '/') {
                depth--;
                clean[i] = ' ';
                i++;
                clean[i] = ' ';
            } else {
                clean[i] = ' ';
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            if (!(first && continued))
                findings += CheckRexxClause(clean + start, clean + i, line,
                                            sink, context) +
                            CheckPackageCalls(clean + start, clean + i, line,
                                              sink, context);
            first = 0;
            start = i + 1;
        }
    }
    /* The last clause, unless a comma goes on with it on the next line. */
    if (!(first && continued) && !state->continued && depth == 0)
        findings += CheckRexxClause(clean + start, clean + length, line, sink,
                                    context) +
                    CheckPackageCalls(clean + start, clean + length, line,
                                      sink, context);
    free(clean);
    return findings;
}

/* A file whose first line is EXTPROC is run by the program that it names,
 * which reads the lines as it likes: nothing in it is checked. */
enum { KIND_UNKNOWN, KIND_CMD, KIND_REXX, KIND_EXTPROC };

int BeginFileCheck(FileCheck *check, FindingSink sink, void *context)
{
    const RexxState start = {0, 0, 0, 0, 0};

    check->sink = sink;
    check->context = context;
    check->kind = KIND_UNKNOWN;
    check->rexx = start;
    check->line = 0;
    check->findings = 0;
    check->keptLength = 0;
    check->cut = 0;
    check->kept = (char *)malloc(CHECKED_LINE_MAX);
    return check->kept != 0;
}

/* Checks one line, whole or as far as it is kept. */
static void CheckLine(FileCheck *check, const char *text, size_t length)
{
    check->line++;
    if (check->kind == KIND_UNKNOWN) {
        /* Blank lines first leave it open; they run nothing either way. */
        const char *start = SkipBlanks(text, text + length);
        const size_t left = (size_t)(text + length - start);
        if (left == 0)
            return;
        if (left >= 2 && start[0] == '/' && start[1] == '*') {
            check->kind = KIND_REXX;
            if (check->line != 1 || start != text) {
                Message m;
                m.length = 0;
                AddText(&m, NOT_REXX);
                Report(&m, check->line, check->sink, check->context,
                       &check->findings);
            }
        } else if (check->line == 1 &&
                   WordIs(start, WordEnd(start, text + length), "extproc")) {
            check->kind = KIND_EXTPROC;
        } else {
            check->kind = KIND_CMD;
        }
    }
    if (check->kind == KIND_REXX)
        check->findings += CheckRexxLine(text, length, check->line,
                                         &check->rexx, check->sink,
                                         check->context);
    else if (check->kind == KIND_CMD)
        check->findings += CheckCommandLine(text, length, check->line,
                                            check->sink, check->context);
}

static void CheckKeptLine(FileCheck *check)
{
    CheckLine(check, check->kept, check->keptLength);
}

/* The line's bytes from at to end, then, when ended, its end. */
static void TakeLine(FileCheck *check, const char *at, const char *end,
                     int ended)
{
    size_t length = (size_t)(end - at);

    /* A whole line in one piece is checked where it stands. */
    if (ended && !check->cut && check->keptLength == 0 &&
        length <= CHECKED_LINE_MAX) {
        CheckLine(check, at, length);
        if (check->kind == KIND_REXX)
            EndRexxLine(&check->rexx);
        return;
    }
    if (!check->cut) {
        const size_t room = CHECKED_LINE_MAX - check->keptLength;
        const size_t taken = length < room ? length : room;
        memcpy(check->kept + check->keptLength, at, taken);
        check->keptLength += taken;
        at += taken;
        length -= taken;
        if (length > 0) {
            check->cut = 1;
            CheckKeptLine(check);
        }
    }
    if (check->cut && check->kind == KIND_REXX)
        FollowRexx(at, end, &check->rexx);
    if (!ended)
        return;
    if (!check->cut)
        CheckKeptLine(check);
    if (check->kind == KIND_REXX)
        EndRexxLine(&check->rexx);
    check->keptLength = 0;
    check->cut = 0;
}

/* The first c from at on, or end. */
static const char *Find(const char *at, const char *end, char c)
{
    const char *found = (const char *)memchr(at, c, (size_t)(end - at));
    return found != 0 ? found : end;
}

/* Whether following the REXX line from at to end would leave state as it
 * is: a string ends with its line, so only a comment and a closing comma
 * go on to the next.  A line that starts outside any comment and goes on
 * from no comma, and holds no slash (slash is the next one), opens and
 * closes no comment, and one whose last byte that is no blank is not a
 * comma continues nothing, whether that byte ends code or a string. */
static int ChangesNothing(const RexxState *state, const char *at,
                          const char *end, const char *slash)
{
    if (state->depth != 0 || state->continued || slash < end)
        return 0;
    while (end != at && IsBlank(end[-1]))
        end--;
    return end == at || end[-1] != ',';
}

/* Every name that a finding needs, KALVERON, KvSet and KvQuery, holds a V:
 * where the piece holds none, its whole lines are only counted, and in a
 * REXX file followed for its comments and strings where that may change
 * what follows.  The piece's next V of either case, and its next slash,
 * are looked for once, not once a line. */
void CheckPiece(FileCheck *check, const char *text, size_t length)
{
    const char *at = text, *end = text + length;
    /* Each searched for when first needed, and again once a line is past
     * it. */
    const char *lower = 0, *upper = 0, *slash = 0;

    while (at != end) {
        const char *lineEnd = (const char *)memchr(at, '\n', (size_t)(end - at));
        if (lineEnd == 0) {
            TakeLine(check, at, end, 0);
            return;
        }
        if ((check->kind == KIND_CMD || check->kind == KIND_REXX) &&
            check->keptLength == 0 && !check->cut) {
            if (lower == 0 || lower < at)
                lower = Find(at, end, 'v');
            if (upper == 0 || upper < at)
                upper = Find(at, end, 'V');
            if (check->kind == KIND_REXX && (slash == 0 || slash < at))
                slash = Find(at, end, '/');
            if (lower > lineEnd && upper > lineEnd) {
                check->line++;
                if (check->kind == KIND_REXX &&
                    !ChangesNothing(&check->rexx, at, lineEnd, slash)) {
                    FollowRexx(at, lineEnd, &check->rexx);
                    EndRexxLine(&check->rexx);
                }
                at = lineEnd + 1;
                continue;
            }
        }
        TakeLine(check, at, lineEnd, 1);
        at = lineEnd + 1;
    }
}

unsigned long EndFileCheck(FileCheck *check)
{
    /* A Ctrl-Z that ends the file is no part of its last line. */
    if (!check->cut && check->keptLength > 0 &&
        check->kept[check->keptLength - 1] == '\x1a')
        check->keptLength--;
    if (check->keptLength > 0 || check->cut)
        TakeLine(check, check->kept, check->kept, 1);
    free(check->kept);
    check->kept = 0;
    return check->findings;
}

unsigned long CheckCommandFile(const char *text, size_t length,
                               FindingSink sink, void *context)
{
    FileCheck check;

    if (!BeginFileCheck(&check, sink, context))
        return 0;
    CheckPiece(&check, text, length);
    return EndFileCheck(&check);
}
