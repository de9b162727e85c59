// KALVRX as an interpreter other than Regina loads it: opened with dlopen by
// a host that links no interpreter's library and provides the REXX API
// itself, as ooRexx's does.  The package must bring no interpreter along,
// take every API call to this host, and register each function under a
// library name that such a host can open as lib<name>.so in exactly that
// letter case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#define INCL_RXFUNC
#include <rexxsaa.h>

#include "support.h"

namespace {

struct Registration {
    std::string function, library, entry;
};

// What the package asked of this host.
std::vector<Registration> registrations;
std::vector<std::string> deregistrations;
unsigned allocations = 0;

} // namespace

// The REXX API, as this host provides it to the libraries it opens.  Its
// registry keeps every registration, as ooRexx's does, and a drop removes
// one of a name.
extern "C" APIRET APIENTRY RexxRegisterFunctionDll(PCSZ name, PCSZ library,
                                                   PCSZ entry)
{
    registrations.push_back({name, library, entry});
    return RXFUNC_OK;
}

extern "C" APIRET APIENTRY RexxDeregisterFunction(PCSZ name)
{
    deregistrations.push_back(name);
    for (auto r = registrations.begin(); r != registrations.end(); ++r)
        if (r->function == name) {
            registrations.erase(r);
            return RXFUNC_OK;
        }
    return RXFUNC_NOTREG;
}

extern "C" APIRET APIENTRY RexxQueryFunction(PCSZ name)
{
    for (const Registration &r : registrations)
        if (r.function == name)
            return RXFUNC_OK;
    return RXFUNC_NOTREG;
}

extern "C" PVOID APIENTRY RexxAllocateMemory(ULONG size)
{
    allocations++;
    return std::malloc(size);
}

namespace {

const char *const FUNCTIONS[] = {"KvLoadFuncs", "KvDropFuncs", "KvSet",
                                 "KvQuery", "KvSettings"};

typedef APIRET APIENTRY Function(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING);

std::string FolderOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

// Every library loaded into this process, by its path.
std::vector<std::string> LoadedLibraries()
{
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *found) {
            static_cast<std::vector<std::string> *>(found)->push_back(
                info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

class KalvrxHostTest : public test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        registrations.clear();
        deregistrations.clear();
        allocations = 0;
        // Every symbol now, so that one the host lacks fails here.
        library_ = dlopen(KALVRX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (library_)
            dlclose(library_);
        DesktopTest::TearDown();
    }
    // Calls function with string arguments and a result buffer of room
    // bytes; returns the result, or "error N".
    std::string Call(const char *function, std::vector<std::string> args,
                     ULONG room = 256) const
    {
        Function *entry =
            reinterpret_cast<Function *>(dlsym(library_, function));
        EXPECT_NE(entry, nullptr) << function;
        if (!entry)
            return "";
        std::vector<RXSTRING> strings(args.size());
        for (std::size_t i = 0; i < args.size(); i++)
            MAKERXSTRING(strings[i], args[i].data(), args[i].size());
        std::vector<char> buffer(room + 1);
        RXSTRING result;
        MAKERXSTRING(result, buffer.data(), room);
        APIRET code = entry(function, ULONG(strings.size()),
                            strings.empty() ? nullptr : strings.data(),
                            "SESSION", &result);
        if (code != 0)
            return "error " + std::to_string(code);
        std::string text(result.strptr, result.strlength);
        if (result.strptr != buffer.data())
            std::free(result.strptr);
        return text;
    }

    void *library_ = nullptr;
};

TEST_F(KalvrxHostTest, BringsNoInterpreterAlong)
{
    for (const std::string &path : LoadedLibraries()) {
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(name.find("regina"), std::string::npos) << path;
        EXPECT_NE(name.rfind("librexx", 0), 0u) << path;
    }
}

// KvLoadFuncs registers all five under one library name that opens this
// same library as lib<name>.so beside it, in exactly that case, as does
// the name that REXX files give RxFuncAdd, KALVRX; KvDropFuncs takes all
// five away again.
TEST_F(KalvrxHostTest, RegistersUnderANameThatOpensAsGiven)
{
    ASSERT_EQ(Call("KvLoadFuncs", {}), "");
    ASSERT_EQ(registrations.size(), 5u);
    std::vector<std::string> libraries = {"KALVRX"};
    for (unsigned i = 0; i < 5; i++) {
        EXPECT_EQ(registrations[i].function, FUNCTIONS[i]);
        EXPECT_EQ(registrations[i].entry, FUNCTIONS[i]);
        EXPECT_EQ(registrations[i].library, registrations[0].library);
    }
    libraries.push_back(registrations[0].library);
    void *self = dlsym(library_, "KvLoadFuncs");
    for (const std::string &name : libraries) {
        std::string path = FolderOf(KALVRX_LIBRARY) + "/lib" + name + ".so";
        void *opened = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(opened, nullptr) << name << ": " << dlerror();
        EXPECT_EQ(dlsym(opened, "KvLoadFuncs"), self) << name;
        dlclose(opened);
    }

    ASSERT_EQ(Call("KvDropFuncs", {}), "");
    EXPECT_EQ(deregistrations,
              std::vector<std::string>(FUNCTIONS, FUNCTIONS + 5));
}

// Loaded by its OS/2 name, as installed (a file of its own whose soname
// is libKALVRX.so), the package registers the others under that same name,
// so that the interpreter opens the same file for them and maps one copy.
TEST_F(KalvrxHostTest, LoadedByItsOS2NameItRegistersThatName)
{
    void *installed = dlopen(KALVRX_INSTALLED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(installed, nullptr) << dlerror();
    Function *load =
        reinterpret_cast<Function *>(dlsym(installed, "KvLoadFuncs"));
    ASSERT_NE(load, nullptr);
    char room[16];
    RXSTRING result;
    MAKERXSTRING(result, room, sizeof room);
    ASSERT_EQ(load("KvLoadFuncs", 0, nullptr, "SESSION", &result), 0u);
    ASSERT_EQ(registrations.size(), 5u);
    for (const Registration &r : registrations)
        EXPECT_EQ(r.library, "KALVRX") << r.function;
    const std::string again =
        FolderOf(KALVRX_INSTALLED_LIBRARY) + "/libKALVRX.so";
    void *opened = dlopen(again.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(opened, installed) << "a second copy was mapped";
    if (opened)
        dlclose(opened);
    dlclose(installed);
}

// After a REXX file's RxFuncAdd of KvLoadFuncs, KvLoadFuncs registers only
// the other four, twice or once, so that one KvDropFuncs leaves none of the
// five registered, in this process or for the programs that follow.
TEST_F(KalvrxHostTest, OneDropLeavesNothingRegistered)
{
    registrations.push_back({"KvLoadFuncs", "KALVRX", "KvLoadFuncs"});
    ASSERT_EQ(Call("KvLoadFuncs", {}), "");
    ASSERT_EQ(Call("KvLoadFuncs", {}), "");
    EXPECT_EQ(registrations.size(), 5u);
    ASSERT_EQ(Call("KvDropFuncs", {}), "");
    for (const char *function : FUNCTIONS)
        EXPECT_NE(RexxQueryFunction(function), APIRET(RXFUNC_OK)) << function;
}

// The functions work as under Regina, and a result that does not fit the
// host's buffer comes from the host's own allocator.
TEST_F(KalvrxHostTest, CallsGiveWhatReginaGives)
{
    EXPECT_EQ(Call("KvSet", {"BlinkRate", "1E3"}), "1");
    EXPECT_EQ(Call("KvQuery", {"blinkrate"}), "1000");
    EXPECT_EQ(Call("KvSet", {"BlinkRate", "abc"}), "error 40");
    EXPECT_EQ(Call("KvSet", {"Nothing", "5"}), "0");
    EXPECT_EQ(allocations, 0u);
    std::string names = Call("KvSettings", {}, 8);
    EXPECT_EQ(names.rfind("MenuShowDelay MenuHideDelay ", 0), 0u) << names;
    EXPECT_EQ(allocations, 1u);
}

} // namespace
