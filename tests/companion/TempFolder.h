/*
 * Makes a uniquely named folder under the system's temporary directory, and gives tests helpers
 * that write, read and look for files by a name relative to it.
 */
#pragma once

// A fresh folder for one test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

struct TempFolder
{
    TempFolder()
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "veltran-companion-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable and holds the real
        // name only after the call.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~TempFolder()
    {
        // Entries are unlocked before the iterator steps down into them, so a folder made
        // unreadable is opened in time.
        std::error_code error;
        // Give back what a test took away, so that everything can be removed.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(path, error))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(path, error);
    }
    // A copy would remove the same folder a second time, while the other object may still be using
    // it.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The name may contain subfolders, which are made as needed. Binary mode keeps "\r\n" exactly
    // as given.
    std::string Write(const std::string &name, const std::string &contents) const
    {
        const std::filesystem::path file = std::filesystem::path(path) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << contents;
        return file.string();
    }
    // A missing file reads as an empty string; Exists tells the two apart.
    std::string Read(const std::string &name) const
    {
        std::ifstream in(std::filesystem::path(path) / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string &name) const
    {
        return std::filesystem::exists(std::filesystem::path(path) / name);
    }

    std::string path;
};
