/*
 * Reads another process's state from /proc. open_descriptors counts the entries of its fd folder,
 * and resident_kib parses the VmRSS line of its status. child_processes scans every numeric /proc
 * entry and matches the parent field of its stat. Each call reads afresh.
 */
#include "process_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

std::size_t open_descriptors(pid_t pid)
{
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        throw std::runtime_error("open_descriptors: " + error.message() + ": " + folder.string());
    std::size_t count = 0;
    for (; entries != fs::directory_iterator(); entries.increment(error))
        ++count;
    return count;
}

std::size_t resident_kib(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoul(line.c_str() + 6, nullptr, 10);
    throw std::runtime_error("resident_kib: no VmRSS in " + path);
}

std::vector<pid_t> child_processes(pid_t pid)
{
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric names are processes; other entries are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The parent is the fourth field of stat, after the command in
        // parentheses, which may itself hold spaces and parentheses.
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Searching from the end finds the command's last parenthesis: "42 (a) b) S 7 ..." leaves
        // " S 7", giving parent 7.
        const std::size_t end = text.rfind(')');
        // A process gone before its stat is read gives text without ')' and is skipped.
        if (end == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(text.c_str() + end + 1, " %c %ld", &state, &parent) == 2 && parent == pid)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}
