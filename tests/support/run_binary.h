#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace shiftrace::testing {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the shiftrace binary with the arguments and collects its exit code and output.
RunResult RunShiftrace(const std::vector<std::string>& args);

// A fresh directory under the system temp dir, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file in the directory and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::filesystem::path& file);

}  // namespace shiftrace::testing
