// The OS/2 book keeps up with the product: every setting in the table and
// every function that the REXX package exports has a panel and an index
// entry of its own in os2/kalveron.ipf, no two entries differ in case alone,
// nor an entry from its panel's title, and the source is plain ASCII whose
// tags nest as the IPF compiler needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../settings/settings.h"
#include "support.h"

namespace {

// Reads the book's IPF source and checks it against itself, the settings table and the functions
// that the built library exports. Read goes through the text once, keeping a stack of open tags,
// and returns a Book with the problems it found, the panel titles, the index entries and the
// links. One test reports the problems, the next compares index entries with titles regardless of
// case, and the last looks up each setting and function by its exact spelling. Each test reads the
// book afresh, so they share no state and run in any order.
struct Tag {
    std::string name;
    std::string attributes;
    std::string rest; // the line's text after the tag
};

// Problems are collected rather than reported at once, so Read makes no assertions and one run can
// show them all.
struct Book {
    std::vector<std::string> problems;
    std::map<std::string, int> headings; // title -> res
    std::set<std::string> indexed;
    std::map<std::string, std::string> indexedFolded; // folded -> as written
    std::set<int> resources;
    // Kept until the whole text is read, since a link may point to a panel further down.
    std::vector<std::pair<int, int>> links; // line, res
};

// Closing tags are "e" and the name; these come in pairs.
const std::set<std::string> PAIRED = {
    "userdoc", "ul",    "ol",  "sl",  "dl",      "xmp",     "lines",   "link",
    "fn",      "parml", "hp1", "hp2", "hp3",     "hp4",     "hp5",     "hp6",
    "hp7",     "hp8",   "hp9", "nt",  "caution", "warning", "cgraphic"};
// These have no closing tag and never go on the stack. A tag in neither set is reported as
// unknown, so a tag new to the book must be added to one of them.
const std::set<std::string> SINGLE = {
    "title", "docprof", "h1", "h2", "h3", "h4", "h5",   "h6", "i1", "i2", "p",
    "li",    "lp",      "dt", "dd", "pt", "pd", "note", "lm", "rm", "br"};
const std::set<std::string> ENTITIES = {"colon", "amp", "per"};

// VIEW's index ignores case: an entry as it compares with others.
std::string Folded(std::string text)
{
    // Folds the letters A to Z alone, whatever the locale; the book is held to ASCII anyway.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

int ResourceOf(const std::string &attributes)
{
    // Gives -1 without a res attribute. No panel is ever stored under a negative number, so a link
    // without one ends up reported as a link to no panel.
    std::size_t at = attributes.find("res=");
    return at == std::string::npos ? -1
                                   : std::atoi(attributes.c_str() + at + 4);
}

Book Read(const std::string &text)
{
    Book book;
    std::vector<std::string> open;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto problem = [&](const std::string &what) {
        book.problems.push_back("line " + std::to_string(number) + ": " + what);
    };
    while (std::getline(lines, line)) {
        number++;
        // Comes before comment lines are skipped, so they must be ASCII as well. A tab or a
        // carriage return counts as a problem too.
        for (unsigned char c : line)
            if (c < 0x20 || c > 0x7E)
                problem("a byte that is not printable ASCII");
        if (line.rfind(".*", 0) == 0)
            continue;
        if (!line.empty() && line[0] == '.')
            problem("a control word where text was meant");
        for (std::size_t i = 0; i < line.size(); i++) {
            // A symbol runs from the ampersand to the next period, as in "&colon.", and only the
            // names in ENTITIES pass. The scan then goes on with the very next character.
            if (line[i] == '&') {
                std::size_t end = line.find('.', i);
                if (end == std::string::npos ||
                    !ENTITIES.count(line.substr(i + 1, end - i - 1)))
                    problem("an unknown symbol at column " +
                            std::to_string(i + 1));
                continue;
            }
            if (line[i] != ':')
                continue;
            std::size_t end = line.find('.', i);
            // Without a period the tag's end is unknown, so the rest of the line is given up
            // instead of being misread.
            if (end == std::string::npos) {
                problem("a tag without its period");
                break;
            }
            std::string body = line.substr(i + 1, end - i - 1);
            // The name ends at the first space and the attributes follow it: ":h1 res=100.Title"
            // gives "h1", "res=100" and the rest "Title".
            Tag tag{body.substr(0, body.find(' ')), "", line.substr(end + 1)};
            if (body.find(' ') != std::string::npos)
                tag.attributes = body.substr(body.find(' ') + 1);
            // Moves to the tag's period, so its attributes are not scanned as text.
            i = end;
            // The name after the "e" must be a paired one: "eul" closes "ul", while another name
            // that starts with "e" falls through to the unknown tags.
            bool closing = tag.name.size() > 1 && tag.name[0] == 'e' &&
                           PAIRED.count(tag.name.substr(1));
            if (closing) {
                std::string name = tag.name.substr(1);
                // A closing tag must match the innermost open one. On a mismatch the stack stays
                // as it is, so one slip can bring further problems after it.
                if (open.empty() || open.back() != name)
                    problem(":" + tag.name + ". closes " +
                            (open.empty() ? std::string("nothing")
                                          : ":" + open.back() + "."));
                else
                    open.pop_back();
            } else if (PAIRED.count(tag.name)) {
                // Directly inside a link or an example, hp2 is the only paired tag let through.
                if (!open.empty() &&
                    (open.back() == "link" || open.back() == "xmp") &&
                    tag.name != "hp2")
                    problem(":" + tag.name + ". inside :" + open.back() + ".");
                // Pushed even after a problem, so that its own closing tag still finds its match.
                open.push_back(tag.name);
                if (tag.name == "link")
                    book.links.emplace_back(number, ResourceOf(tag.attributes));
            } else if (!SINGLE.count(tag.name)) {
                problem("an unknown tag :" + tag.name + ".");
            } else if (tag.name[0] == 'h') {
                if (open != std::vector<std::string>{"userdoc"})
                    problem("a heading inside :" + open.back() + ".");
                int res = ResourceOf(tag.attributes);
                // The sign is tested first, so a missing number is never inserted; insert then
                // fails for a number that an earlier heading took.
                if (res < 0 || !book.resources.insert(res).second)
                    problem("a heading without a resource number of its own");
                book.headings[tag.rest] = res;
                break; // the rest of the line is the title
            } else if (tag.name == "i1" || tag.name == "i2") {
                // Two spellings are two entries for one word.
                auto entry =
                    book.indexedFolded.emplace(Folded(tag.rest), tag.rest);
                // emplace keeps the first spelling, which the message quotes. "NumLock" and then
                // "Numlock" both fold to "numlock", so the second is reported; so is an exact
                // repeat.
                if (!entry.second)
                    problem("the index entry \"" + tag.rest +
                            "\" again, as \"" + entry.first->second + "\"");
                book.indexed.insert(tag.rest);
                break;
            } else if ((tag.name == "dt" || tag.name == "dd") &&
                       (open.empty() || open.back() != "dl")) {
                problem(":" + tag.name + ". outside :dl.");
            } else if (tag.name == "li" &&
                       (open.empty() ||
                        (open.back() != "ul" && open.back() != "ol" &&
                         open.back() != "sl"))) {
                problem(":li. outside a list");
            }
        }
    }
    if (!open.empty())
        book.problems.push_back("not closed at the end: :" + open.back() + ".");
    // A missing target can be told only now, with every heading's number known.
    for (const auto &link : book.links)
        if (!book.resources.count(link.second))
            book.problems.push_back("line " + std::to_string(link.first) +
                                    ": a link to no panel");
    return book;
}

// The functions that the built package exports, as the dynamic linker sees
// them.
std::vector<std::string> ExportedFunctions()
{
    std::vector<std::string> names;
    FILE *nm = popen("nm -D --defined-only '" KALVRX_LIBRARY "'", "r");
    if (!nm)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        // A line holds an address, a type letter and a name. "T" marks a global symbol in the code
        // section, so exported data is passed over.
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name && type == "T")
            names.push_back(name);
    }
    pclose(nm);
    return names;
}

TEST(OS2Book, IsPlainASCIIWhoseTagsNestAndWhoseIndexHasOneEntryPerWord)
{
    Book book = Read(test::ReadFile(KALVERON_BOOK));
    for (const std::string &problem : book.problems)
        ADD_FAILURE() << problem;
}

// A viewer that merges the panels' titles into the index would show an
// entry that is its panel's title in other letter case twice.
TEST(OS2Book, NoIndexEntryIsATitleInOtherLetterCase)
{
    Book book = Read(test::ReadFile(KALVERON_BOOK));
    for (const auto &heading : book.headings) {
        // A title without an index entry is no fault here, and one spelled exactly like its entry
        // passes; "NumLock" beside "Numlock" fails.
        auto entry = book.indexedFolded.find(Folded(heading.first));
        if (entry != book.indexedFolded.end())
            EXPECT_EQ(entry->second, heading.first)
                << "the index entry \"" << entry->second << "\" is the title \""
                << heading.first << "\" in other letter case";
    }
}

TEST(OS2Book, HasAPanelAndAnIndexEntryForEverySettingAndFunction)
{
    Book book = Read(test::ReadFile(KALVERON_BOOK));
    std::vector<std::string> topics = {"KALVERON", "KALVSAVE", "KALVCHK",
                                       "KALVRX"};
    // Topics come from the table itself, so a setting added there fails this test until the book
    // has its panel and index entry.
    for (unsigned i = 0; i < SETTING_COUNT; i++)
        topics.push_back(SETTINGS[i].displayName);
    std::vector<std::string> functions = ExportedFunctions();
    // Guards against an empty list: if nm could not run, no function would be looked up and the
    // loop below would pass unnoticed. A change in the number of exports must be made here too.
    EXPECT_EQ(functions.size(), 5u);
    topics.insert(topics.end(), functions.begin(), functions.end());
    for (const std::string &topic : topics) {
        EXPECT_EQ(book.headings.count(topic), 1u) << "no panel for " << topic;
        EXPECT_EQ(book.indexed.count(topic), 1u)
            << "no index entry for " << topic;
    }
}

} // namespace
