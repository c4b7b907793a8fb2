#pragma once
// What a kill at each file-system call of a writer leaves, found in one run. A killed process leaves
// the files as they were just before the call it died at: so before every call of the table, the tree
// the writer works in is copied aside, and the run goes on. Checking each copy afterwards stands for
// one killed child per call, at none of a fork's cost: under the sanitizers a fork of a grown test
// process, and the copy-on-write faults after it, cost most of such a table's time.
//
// A copy has new inode numbers and times. Use it only for writers whose next start judges what it
// finds by content; one that recognises its own files by inode keeps the forked kill.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"
#include "support/tree_copy.h"

namespace hl::test {

class KillPoints {
public:
    // Runs `body` once, with every file-system call counted, copying `root` aside before each call.
    KillPoints(std::filesystem::path root, const std::function<void()>& body) : root_(std::move(root)) {
        FaultySystemCalls counting({});
        fault_detail::before_each_call = [this](const std::string& call, int occurrence) {
            copy_tree(root_, store_ / std::to_string(labels_.size()));
            labels_.push_back(fault_label(call, occurrence, FaultMode::Killed));
        };
        body();
    }
    KillPoints(const KillPoints&) = delete;
    KillPoints& operator=(const KillPoints&) = delete;

    std::size_t size() const { return labels_.size(); }
    const std::string& label(std::size_t point) const { return labels_.at(point); }

    // Puts the tree back as the kill at `point` left it. Nothing may hold a file of it open: the
    // engine over it is closed first and opened again after, as the next start opens it.
    void restore(std::size_t point) const { put_tree_back(store_ / std::to_string(point), root_); }

private:
    std::filesystem::path root_;
    TempDir store_;
    std::vector<std::string> labels_;
};

}  // namespace hl::test
