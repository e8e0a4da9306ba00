/*
 * Keeps outputs under hidden temporary names until they are finished, and tells a crash's
 * leftovers from files still being written. PartialName and IsPartialName build and recognise the
 * ".name.part" form. PartialLock takes a non-blocking exclusive flock that ends when its
 * descriptor closes or its process dies. Publish moves a finished file to its final name and
 * overwrites only when asked. RemoveLeftoverParts deletes hidden parts whose lock it can take.
 */
#include "converter/partial_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillo::converter {

namespace {

constexpr std::string_view PartSuffix = ".part";

// Renames without replacing; EEXIST when the target is there.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE; any other error,
    // EEXIST included, goes back to the caller.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: a new link fails the same way when the name is taken.
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    unlink(from.c_str());
    return 0;
}

}  // namespace

// Example: "out/film.mkv" becomes "out/.film.mkv.part".
std::filesystem::path PartialName(const std::filesystem::path& final) {
    return final.parent_path() / ("." + final.filename().string() + std::string(PartSuffix));
}

bool IsPartialName(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // At least one character must sit between the dot and the suffix: ".a.part" passes, but
    // ".part" and "..part" do not. The "name.ext.part" written by a clashing Publish has no
    // leading dot, so it is never taken for a leftover.
    return name.size() > 1 + PartSuffix.size() && name.front() == '.' && name.ends_with(PartSuffix);
}

PartialLock::PartialLock(const std::filesystem::path& file)
    : descriptor_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    // A lock held elsewhere makes the non-blocking flock fail at once, which, like a failed open,
    // leaves Held false.
    if (descriptor_ >= 0 && flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
}

PartialLock::~PartialLock() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

int Publish(const std::filesystem::path& part, const std::filesystem::path& final, bool replace,
            std::filesystem::path& published) {
    published = final;
    if (replace) {
        // std::rename replaces a file already at the final name.
        return std::rename(part.c_str(), final.c_str()) == 0 ? 0 : errno;
    }
    const int refused = RenameNoReplace(part, final);
    if (refused != EEXIST) {
        return refused;
    }
    // Someone else's file took the name while this one was written: neither is lost.
    published = final;
    published += PartSuffix;
    return RenameNoReplace(part, published);
}

std::vector<std::filesystem::path> RemoveLeftoverParts(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& file = entry->path();
        std::error_code kind;
        if (!IsPartialName(file) || !entry->is_regular_file(kind)) {
            continue;
        }
        // The lock lives until after the remove, so the file is deleted while this run holds it.
        const PartialLock lock(file);
        if (!lock.Held()) {
            continue;  // a running writer holds it
        }
        std::error_code gone;
        if (std::filesystem::remove(file, gone)) {
            removed.push_back(file);
        }
    }
    return removed;
}

}  // namespace quillo::converter
