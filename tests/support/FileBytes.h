#pragma once
// Whole files as the tests write their fixtures and read results back: bytes as they are.
#include <filesystem>
#include <string>

// A whole file's bytes ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file with the bytes, making its folders first.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
