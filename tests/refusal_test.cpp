// What a refusal says: names with control bytes quoted so that they can
// neither forge a line nor reach a terminal, and long names shortened in
// their middle so that the reason and the owner always survive.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <unistd.h>

#include "../desktop/refusal.h"
#include "support.h"

namespace {

std::string Shown(const std::string &name)
{
    char out[200];
    desktop::ShowName(name.c_str(), out, sizeof out);
    return out;
}

TEST(RefusalTest, ANameWithControlBytesIsQuotedAsTheShellReadsItBack)
{
    const struct {
        const char *name, *shown;
    } cases[] = {
        {"/tmp/plain name", "/tmp/plain name"},
        {"/tmp/it's", "/tmp/it's"}, // nothing to quote: left as it is
        {"a\nb", "'a'$'\\n''b'"},
        {"\x1b[2J", "$'\\033''[2J'"},
        {"x\t\r", "'x'$'\\t\\r'"},
        {"it's\n", "'it'\\''s'$'\\n'"},
        {"\x7f", "$'\\177'"},
        {"caf\xc3\xa9\n", "'caf\xc3\xa9'$'\\n'"},
        // C1 controls: U+009B (CSI) in UTF-8, and a raw 0x9b, which a
        // console takes for CSI too; U+00A0 and U+0100 are letters.
        {"a\xc2\x9b" "2J", "'a'$'\\302\\233''2J'"},
        {"\xc2\x80", "$'\\302\\200'"},
        {"a\x9b" "2J", "'a'$'\\233''2J'"},
        {"\xc3\x9b\xc2\xa0\xc4\x80", "\xc3\x9b\xc2\xa0\xc4\x80"},
        {"\xe2\x80\x9b", "\xe2\x80\x9b"}, // U+201B: its 0x9b is no C1
        {"\xe0\x80\x9b", "'\xe0'$'\\200\\233'"}, // overlong: bytes alone
        {"\xc2\xc2\x85", "'\xc2'$'\\302\\205'"}, // a lead alone, then NEL
        {"\xff\xfe", "\xff\xfe"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shown(c.name), c.shown) << c.name;
}

// Whatever the lengths, the message fits, holds no control byte, keeps its
// reason and owner whole, and marks each cut name with "...".
TEST(RefusalTest, LongNamesGiveWayAndTheReasonSurvives)
{
    const std::string reason = " is owned by uid 65534, in a folder that "
                               "others may write; use a private folder";
    for (std::size_t fileLength : {10u, 300u, 400u, 1000u, 4000u}) {
        for (std::size_t nameLength : {10u, 330u, 700u, 4000u}) {
            std::string file = "/" + std::string(fileLength, 'f') + "/desk";
            std::string name = "/" + std::string(nameLength, 'n') + "\n/link";
            desktop::Error error;
            desktop::Refuse(&error, file.c_str(), "the folder ", name.c_str(),
                            reason.c_str());
            const std::string message = error.message;
            SCOPED_TRACE(std::to_string(fileLength) + " and " +
                         std::to_string(nameLength));
            EXPECT_LT(message.size(), sizeof error.message);
            EXPECT_EQ(message.find('\n'), std::string::npos);
            EXPECT_EQ(message.compare(message.size() - reason.size(),
                                      reason.size(), reason),
                      0)
                << message;
            EXPECT_NE(message.find(": the folder "), std::string::npos);
            // Each keeps its start and its end.
            EXPECT_EQ(message.rfind("/f", 0), 0u);
            EXPECT_NE(message.find("/desk: the folder '/n"), std::string::npos)
                << message;
            EXPECT_NE(message.find("'$'\\n''/link'" + reason),
                      std::string::npos)
                << message;
            const bool cut = file.size() + name.size() + reason.size() > 600;
            EXPECT_EQ(message.find("...") != std::string::npos, cut) << message;
        }
    }
}

// A long name cut in its middle keeps no piece of a character whose bytes
// a terminal could take for a C1 control.
TEST(RefusalTest, ACutNameLetsNoLoneC1ByteThrough)
{
    for (std::size_t offset : {0u, 1u}) {
        std::string name = std::string(offset, 'x');
        for (int i = 0; i < 700; i++)
            name += "\xc4\x80"; // U+0100, its second byte 0x80
        char out[200];
        desktop::ShowName(name.c_str(), out, sizeof out);
        const std::string shown = out;
        ASSERT_NE(shown.find("..."), std::string::npos);
        // Every 0x80 that is left follows its lead byte.
        for (std::size_t at = 0; at < shown.size(); at++)
            if (shown[at] == '\x80')
                EXPECT_TRUE(at > 0 && shown[at - 1] == '\xc4') << at;
    }
}

TEST(RefusalTest, AnErrnoRefusalInAnotherUsersFolderNamesThem)
{
    struct stat folder {};
    folder.st_uid = geteuid() + 1;
    desktop::Error error;
    errno = EACCES;
    desktop::FailErrnoIn(&error, "/x/desk", "cannot open its folder", folder);
    EXPECT_EQ(std::string(error.message),
              "/x/desk: cannot open its folder: Permission denied, in a "
              "folder of uid " + std::to_string(folder.st_uid));
    folder.st_uid = geteuid();
    errno = EACCES;
    desktop::FailErrnoIn(&error, "/x/desk", "cannot open its folder", folder);
    EXPECT_EQ(std::string(error.message),
              "/x/desk: cannot open its folder: Permission denied");
}

} // namespace

namespace {

// A state path whose names hold a line end and an escape: each program's
// message is one line with neither byte in it, and so is each trace line.
class ControlBytesTest : public test::DesktopTest {};

TEST_F(ControlBytesTest, ANameWithControlBytesCannotForgeALine)
{
    const std::string odd = Folder() + "/a\nb\x1b";
    test::WriteFile(odd, "a file where a folder should be\n");
    setenv("KALVERON_DESKTOP", (odd + "/desk").c_str(), 1);
    const std::string shown = "'" + Folder() + "/a'$'\\n''b'$'\\033'";
    test::RunResult tool = Tool({"show"});
    EXPECT_EQ(tool.status, 1);
    EXPECT_EQ(tool.err, "kalveron-desktop: " + shown + "'/desk': " + shown +
                            " is not a folder\n");
    test::RunResult run = Kalveron({"BlinkRate", "4"});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(test::Lines(run.err).size(), 2u) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    const std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].rfind("WinSetSysValue(1, 9, 4) = 0 # '", 0), 0u)
        << trace[0];

    // A state file of such a name works, and show names it the same way.
    setenv("KALVERON_DESKTOP", (Folder() + "/new\nline").c_str(), 1);
    ASSERT_EQ(Kalveron({"BlinkRate", "4"}).status, 0);
    EXPECT_EQ(test::Lines(Tool({"show"}).out)[0],
              "state file: '" + Folder() + "/new'$'\\n''line'");
}

} // namespace
