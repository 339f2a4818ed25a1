// Stand-in for libFuzzer where clang is missing: runs a target over its seed
// corpus, then over a fixed number of inputs made from the seeds by a seeded
// generator (mutated copies and plain random bytes), so a run is repeatable.
// Usage: fuzz_<name> [-runs=N] [-seed=S] [other -flags ignored] DIR...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

std::vector<Input> readCorpus(const std::vector<std::string>& dirs) {
    std::vector<std::filesystem::path> files;
    for (const auto& d : dirs)
        for (const auto& e : std::filesystem::directory_iterator(d))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());  // directory order is not stable
    std::vector<Input> corpus;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

void run(const Input& in) {
    // A copy of exactly the input's size, so an over-read leaves the allocation.
    const Input copy(in);
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

Input mutate(Input in, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        switch (rng() % 4) {
            case 0:  // overwrite a byte
                if (!in.empty()) in[rng() % in.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 1:  // cut the tail
                if (!in.empty()) in.resize(rng() % in.size());
                break;
            case 2:  // insert a byte
                in.insert(
                    in.begin() + static_cast<std::ptrdiff_t>(in.empty() ? 0 : rng() % in.size()),
                    static_cast<std::uint8_t>(rng()));
                break;
            default:  // drop a byte
                if (!in.empty())
                    in.erase(in.begin() + static_cast<std::ptrdiff_t>(rng() % in.size()));
                break;
        }
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 100000;
    unsigned seed = 12345;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-runs=", 0) == 0)
            runs = std::strtol(a.c_str() + 6, nullptr, 10);
        else if (a.rfind("-seed=", 0) == 0)
            seed = static_cast<unsigned>(std::strtoul(a.c_str() + 6, nullptr, 10));
        else if (a.empty() || a[0] != '-')
            dirs.push_back(a);
    }
    const std::vector<Input> corpus = readCorpus(dirs);
    for (const Input& in : corpus) run(in);

    std::mt19937 rng(seed);
    for (long i = 0; i < runs; ++i) {
        if (!corpus.empty() && i % 4 != 0) {
            run(mutate(corpus[rng() % corpus.size()], rng));
        } else {
            Input in(rng() % 1100);
            for (auto& b : in) b = static_cast<std::uint8_t>(rng());
            run(in);
        }
    }
    std::printf("replayed %zu corpus files and %ld generated inputs (seed %u)\n", corpus.size(),
                runs, seed);
    return 0;
}
