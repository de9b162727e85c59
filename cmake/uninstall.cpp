// The uninstall target: takes back the newest install recorded in the
// build folder's install-records/ under today's DESTDIR (install-record.cmake
// writes the records).  It removes each file that the install put there, by
// name, and then each folder that the install made, with rmdir, the deepest
// first, if it is empty now.  Nothing else is touched.
//
// A path is walked from / one name at a time, each folder held open and the
// next name looked up in it.  Every folder on the way must be root's or the
// caller's.  A link on the way is followed only if the install found the same
// link there, and only if no other user could have placed it: root's or the
// caller's, with one name, in such a folder.  Otherwise the path is left alone
// and the uninstall says why and whose; the status is then 1.  Every
// character of a path is taken literally.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int LINKS_MAX = 40;  // as the kernel's own lookup

struct Record {
    std::string path;  // the record file's own
    std::string destdir, prefix;
    std::vector<std::string> files, folders;
    std::map<std::string, std::string> links;  // path -> target
};

// Reads a record: one "word value" line each, "link" followed by its "to".
bool ReadRecord(const std::string& path, Record& record) {
    std::ifstream in(path.c_str());
    std::string line, word, value, link;
    if (!std::getline(in, line) || line != "kalveron install record 2")
        return false;
    record.path = path;
    while (std::getline(in, line)) {
        std::string::size_type blank = line.find(' ');
        if (blank == std::string::npos)
            return false;
        word = line.substr(0, blank);
        value = line.substr(blank + 1);
        if (word == "destdir")
            record.destdir = value;
        else if (word == "prefix")
            record.prefix = value;
        else if (word == "file")
            record.files.push_back(value);
        else if (word == "folder")
            record.folders.push_back(value);
        else if (word == "link")
            link = value;
        else if (word == "to" && !link.empty())
            record.links[link] = value, link.clear();
        else
            return false;
    }
    return true;
}

bool Trusted(uid_t uid) { return uid == 0 || uid == geteuid(); }

std::string Whose(const char* what, uid_t uid) {
    return std::string(" is ") + what + " of uid " + std::to_string(uid);
}

void SplitInto(const std::string& path, std::deque<std::string>& names,
               bool front) {
    std::vector<std::string> parts;
    std::string::size_type start = 0, slash;
    do {
        slash = path.find('/', start);
        std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".")
            parts.push_back(name);
        start = slash + 1;
    } while (slash != std::string::npos);
    if (front)
        names.insert(names.begin(), parts.begin(), parts.end());
    else
        names.insert(names.end(), parts.begin(), parts.end());
}

// Opens the folder that `path` names (O_PATH), or says in `why` what stood
// in the way, and returns -1; `missing` tells a name that is not there.  `at` is the path walked so far, as the install
// walked it, so that a link is known by the same name.
int OpenFolder(const std::string& path, const Record& record,
               std::string& why, bool& missing) {
    int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string at;
    std::deque<std::string> names;
    SplitInto(path, names, false);
    int links = 0;
    while (folder >= 0 && !names.empty()) {
        std::string name = names.front();
        names.pop_front();
        std::string next_at = at + "/" + name;
        int next = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (next < 0 || fstat(next, &st) != 0) {
            missing = errno == ENOENT;
            why = next_at + ": " + std::strerror(errno);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t length = readlinkat(next, "", target, sizeof target);
            std::map<std::string, std::string>::const_iterator found =
                record.links.find(next_at);
            if (!Trusted(st.st_uid))
                why = next_at + Whose("a link", st.st_uid);
            else if (st.st_nlink != 1)
                why = next_at + " is a link with more than one name";
            else if (length < 0 || length == sizeof target ||
                     found == record.links.end() ||
                     found->second != std::string(target, length))
                why = next_at + " is a link that the install did not find there";
            else if (++links > LINKS_MAX)
                why = next_at + ": " + std::strerror(ELOOP);
            close(next);
            if (why.empty()) {
                SplitInto(found->second, names, true);
                if (found->second[0] == '/') {
                    close(folder);
                    folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                    at.clear();
                }
                continue;
            }
            next = -1;
        } else if (!S_ISDIR(st.st_mode)) {
            why = next_at + ": " + std::strerror(ENOTDIR);
        } else if (!Trusted(st.st_uid)) {
            why = next_at + Whose("a folder", st.st_uid);
        }
        close(folder);
        folder = why.empty() ? next : -1;
        if (folder < 0 && next >= 0)
            close(next);
        at = next_at;
    }
    if (folder < 0 && why.empty())
        why = std::string("/: ") + std::strerror(errno);
    return folder;
}

std::string::size_type LastSlash(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash;
}

// Removes one name, a file's (flags 0) or an empty folder's (AT_REMOVEDIR);
// false when the name is left alone for a reason that it says.
bool Remove(const Record& record, const std::string& path, int flags) {
    std::string::size_type slash = LastSlash(path);
    std::string name = path.substr(slash + 1), why;
    bool missing = false;
    int folder = OpenFolder(path.substr(0, slash), record, why, missing);
    if (folder < 0) {
        if (missing)
            return true;  // gone already, with all in it
        std::fprintf(stderr, "uninstall: leaves %s alone: %s\n", path.c_str(),
                     why.c_str());
        return false;
    }
    struct stat st;
    bool ours = true;
    if (flags == AT_REMOVEDIR &&
        fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISDIR(st.st_mode) || !Trusted(st.st_uid))) {
        std::fprintf(stderr, "uninstall: leaves %s/ alone: it%s\n", path.c_str(),
                     S_ISDIR(st.st_mode) ? Whose("a folder", st.st_uid).c_str()
                                         : " is no longer a folder");
        ours = false;
    } else if (unlinkat(folder, name.c_str(), flags) == 0) {
        std::printf("-- Removing: %s%s\n", path.c_str(),
                    flags == AT_REMOVEDIR ? "/" : "");
    } else if (errno == ENOTEMPTY || errno == EEXIST) {
        std::printf("-- Leaving: %s/, which holds what others put there\n",
                    path.c_str());
    } else if (errno != ENOENT) {
        std::fprintf(stderr, "uninstall: cannot remove %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ours = false;
    }
    close(folder);
    return ours;
}

std::size_t Depth(const std::string& path) {
    std::size_t depth = 0;
    for (std::string::size_type i = 0; i < path.size(); ++i)
        depth += path[i] == '/';
    return depth;
}

bool Deeper(const std::string& one, const std::string& other) {
    return Depth(one) > Depth(other);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: uninstall RECORDS-FOLDER\n");
        return 2;
    }
    const char* destdir_set = std::getenv("DESTDIR");
    std::string destdir = destdir_set ? destdir_set : "", records = argv[1];
    // The newest record under this DESTDIR is the last install.
    Record last;
    struct timespec newest = {0, 0};
    if (DIR* folder = opendir(records.c_str())) {
        while (struct dirent* entry = readdir(folder)) {
            Record record;
            struct stat st;
            std::string path = records + "/" + entry->d_name;
            if (entry->d_name[0] == '.' || stat(path.c_str(), &st) != 0 ||
                !ReadRecord(path, record) || record.destdir != destdir)
                continue;
            if (st.st_mtim.tv_sec > newest.tv_sec ||
                (st.st_mtim.tv_sec == newest.tv_sec &&
                 st.st_mtim.tv_nsec > newest.tv_nsec)) {
                newest = st.st_mtim;
                last = record;
            }
        }
        closedir(folder);
    }
    if (last.path.empty()) {
        std::fprintf(stderr,
            "uninstall: no install from this build folder is recorded under"
            " DESTDIR \"%s\": an install is taken back from the build folder"
            " it was made from, with the DESTDIR it was made with\n",
            destdir.c_str());
        return 1;
    }
    std::printf("-- Uninstalling the install into %s%s\n",
                last.prefix.c_str(), destdir.empty() ? "" :
                (" under DESTDIR " + destdir).c_str());
    bool whole = true;
    for (std::size_t i = 0; i < last.files.size(); ++i)
        whole = Remove(last, last.files[i], 0) && whole;
    // The deepest first: a folder goes only once those in it have.
    std::vector<std::string> folders = last.folders;
    std::stable_sort(folders.begin(), folders.end(), Deeper);
    for (std::size_t i = 0; i < folders.size(); ++i)
        whole = Remove(last, folders[i], AT_REMOVEDIR) && whole;
    if (unlink(last.path.c_str()) != 0) {
        std::fprintf(stderr, "uninstall: cannot remove the record %s: %s\n",
                     last.path.c_str(), std::strerror(errno));
        return 1;
    }
    return whole ? 0 : 1;
}
