// Runs a fuzz target's entry point over saved inputs without libFuzzer, so that the
// corpus and every crash input found since are checked in each ordinary test run, by the
// compiler and sanitizers of that run:
//
//   fuzz_corpus_<target> <corpus folder> [<more folders>...]
//
// Every file of the folders, in name order, is fed once to LLVMFuzzerTestOneInput, in a
// buffer of exactly its size as libFuzzer does, so that a read past the end is caught.
// The corpus folder must hold inputs: an empty one would check nothing and pass. The
// folders after it (the crash inputs) may be missing until a first one is kept. A target
// that fails stops the program (FUZZ_CHECK aborts, a sanitizer ends it); the name of the
// input it was given is said before each run and once more when the program dies of a
// signal or a sanitizer's report, so the failing file is the last one named.

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

// A sanitizer that finds a fault ends the program without a signal; it is asked to say
// the input's name too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANTA_CORPUS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANTA_CORPUS_SANITIZER 1
#endif
#endif
#ifdef ORVANTA_CORPUS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as for libFuzzer: the targets that need an application object make it here.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The input being run, for the signal handler: a fixed buffer, since the handler may
// only write what is already there.
char currentInput[4096];

void sayFailed() {
    const char head[] = "\nfuzz corpus: this input failed: ";
    [[maybe_unused]] const auto a = ::write(STDERR_FILENO, head, sizeof head - 1);
    [[maybe_unused]] const auto b = ::write(STDERR_FILENO, currentInput, std::strlen(currentInput));
    [[maybe_unused]] const auto c = ::write(STDERR_FILENO, "\n", 1);
}

void saySignal(int signal) {
    sayFailed();
    // Die of the signal as if the handler had not been there, so ctest sees the crash.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void catchSignals() {
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, saySignal);
#ifdef ORVANTA_CORPUS_SANITIZER
    __sanitizer_set_death_callback(sayFailed);
#endif
}

// The regular files of folder, hidden ones left out, in name order; false when the
// folder cannot be read.
bool inputsOf(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return false;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : it) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool readAll(const fs::path& file, std::vector<char>& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [<more folders>...]\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    if (!inputsOf(argv[1], files) || files.empty()) {
        std::fprintf(stderr, "fuzz corpus: no inputs in %s\n", argv[1]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (fs::exists(argv[i]) && !inputsOf(argv[i], files)) {
            std::fprintf(stderr, "fuzz corpus: cannot read the folder %s\n", argv[i]);
            return 2;
        }
    }

    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    catchSignals();
    for (const fs::path& file : files) {
        std::vector<char> bytes;
        if (!readAll(file, bytes)) {
            std::fprintf(stderr, "fuzz corpus: cannot read %s\n", file.c_str());
            return 2;
        }
        const std::string name = file.string();
        std::snprintf(currentInput, sizeof currentInput, "%s", name.c_str());
        std::fprintf(stderr, "fuzz corpus: %s (%zu bytes)\n", name.c_str(), bytes.size());
        std::fflush(stderr);
        // A copy of exactly its size on the heap: a read past the end is a sanitizer
        // report, not a read into the vector's spare room.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "fuzz corpus: %zu inputs passed\n", files.size());
    return 0;
}
