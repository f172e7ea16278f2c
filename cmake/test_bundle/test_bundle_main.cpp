// The main() of a test bundle (test_bundle.h):  <bundle> <test> [Qt Test arguments]
// runs one test as its own program would have run: argv[0] then names the test's program beside
// the bundle, so that the application name, and what follows from it, stay the test's own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace granivo::testbundle {
using Run = int (*)(int argc, char* argv[]);
bool add(const char* sourceFile, Run run);
} // namespace granivo::testbundle

namespace {
struct Test {
    std::string name;
    granivo::testbundle::Run run;
};

// Filled before main() by the tests' static initialisers.
std::vector<Test>& tests()
{
    static std::vector<Test> all;
    return all;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
} // namespace

bool granivo::testbundle::add(const char* sourceFile, Run run)
{
    tests().push_back({baseName(sourceFile), run});
    return true;
}

int main(int argc, char* argv[])
{
    if (argc >= 2) {
        for (const Test& test : tests()) {
            if (test.name != argv[1])
                continue;
            const std::string self = argv[0];
            const auto slash = self.find_last_of('/');
            std::string program = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + test.name;
            std::vector<char*> args{program.data()};
            for (int i = 2; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            return test.run(argc - 1, args.data());
        }
    }
    std::fprintf(stderr, "usage: %s <test> [Qt Test arguments]\ntests:", argc > 0 ? argv[0] : "bundle");
    for (const Test& test : tests())
        std::fprintf(stderr, " %s", test.name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}
