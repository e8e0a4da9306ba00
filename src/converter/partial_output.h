#pragma once

// Outputs are written under a hidden temporary name beside their final one and get the final
// name only when their task has finished, or was stopped with its file completed: a crash or a
// failure never leaves a broken file under a name that looks finished. The writer holds a lock
// on its temporary file for as long as it writes, which tells a crash's leftover from a file
// another run is still writing.

#include <filesystem>
#include <string>
#include <vector>

namespace quillo::converter {

// "folder/.name.ext.part" for "folder/name.ext".
std::filesystem::path PartialName(const std::filesystem::path& final);
bool IsPartialName(const std::filesystem::path& file);

// An exclusive lock on a file for as long as the object lives; a lock nobody holds once its
// process has died.
class PartialLock {
public:
    explicit PartialLock(const std::filesystem::path& file);
    ~PartialLock();
    PartialLock(const PartialLock&) = delete;
    PartialLock& operator=(const PartialLock&) = delete;
    bool Held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// Gives the written file its final name. Without replace, a file that took the final name in
// the meantime is kept: the output then goes to "name.ext.part" beside it. 0, or the errno of
// the failure; published names the file the output has now.
int Publish(const std::filesystem::path& part, const std::filesystem::path& final, bool replace,
            std::filesystem::path& published);

// Removes the temporary files in folder that no running writer holds (a crash left them);
// gives their names. Files with other names are never touched.
std::vector<std::filesystem::path> RemoveLeftoverParts(const std::filesystem::path& folder);

}  // namespace quillo::converter
