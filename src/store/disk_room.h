// The room on the history file's disk. What only speeds the history up (its list indexes,
// counts and search index) never takes the room that captures and their pictures need: it
// is made only when the disk holds it with ROOM_FOR_CAPTURES to spare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace store {

inline constexpr std::uint64_t ROOM_FOR_CAPTURES = 64ULL * 1024 * 1024;

// The bytes free for this user on the disk of `file` (its folder when it does not exist
// yet); std::nullopt when that cannot be told.
inline std::optional<std::uint64_t> free_bytes(const std::string& file) {
    std::error_code error;
    std::filesystem::path at(file);
    if (!std::filesystem::exists(at, error))
        at = at.parent_path();
    const auto space = std::filesystem::space(at.empty() ? "." : at, error);
    if (error)
        return std::nullopt;
    return space.available;
}

// Whether `file` may grow by `bytes` and leave captures their room (true when the free
// space cannot be told).
inline bool room_to_grow(const std::string& file, std::uint64_t bytes) {
    const auto left = free_bytes(file);
    return !left || *left >= ROOM_FOR_CAPTURES + bytes;
}

}  // namespace store
