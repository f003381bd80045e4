#pragma once

// A temporary folder for file-system tests, removed with everything in it when
// the object goes. Paths given to the helpers are relative to the folder.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace jexo::core::testing {

class TempTree {
  public:
    TempTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jexo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = std::filesystem::canonical(pattern).string();
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // Creates the file (and its folders) with the given contents.
    std::string file(const std::string& relative, const std::string& contents = "") const {
        const std::string full = path(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << contents;
        return full;
    }

    std::string folder(const std::string& relative) const {
        const std::string full = path(relative);
        std::filesystem::create_directories(full);
        return full;
    }

    std::string link(const std::string& target, const std::string& relative) const {
        const std::string full = path(relative);
        std::filesystem::create_symlink(target, full);
        return full;
    }

    void remove(const std::string& relative) const { std::filesystem::remove_all(path(relative)); }

  private:
    std::string root_;
};

}  // namespace jexo::core::testing
