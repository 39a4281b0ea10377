// A fuzz target's kept inputs as a test of the gcc trees: every file of its seed corpus and of its
// regressions (inputs that once crashed it) runs through the target's own code, under the sanitizers
// of the sanitized tree, so a fault found by fuzzing fails the suite if it comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> keptInputs() {
    std::vector<std::filesystem::path> files;
    std::stringstream folders(KORVELA_FUZZ_INPUTS);
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzInputs, EveryKeptInputRunsClean) {
    const std::vector<std::filesystem::path> files = keptInputs();
    ASSERT_FALSE(files.empty()) << "no seed corpus in " << KORVELA_FUZZ_INPUTS;
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // A crash or a sanitizer's report ends the program, which fails the test with the file named
        // just above in the output.
        std::fprintf(stderr, "input %s\n", file.filename().c_str());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
