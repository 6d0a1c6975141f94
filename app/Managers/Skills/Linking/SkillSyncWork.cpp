/*
 * Keeps process-wide totals in relaxed atomics and the ids of listing threads in a set behind a
 * mutex; a stretch of work is measured by taking now() before and after it and subtracting with
 * since().
 */
#include "Managers/Skills/Linking/SkillSyncWork.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace varno {
namespace {

std::atomic<std::uint64_t> syncListings{0};
std::atomic<std::uint64_t> syncEntriesRead{0};
std::atomic<std::uint64_t> syncSkillFilesRead{0};

// Built on first use, so a listing counted during another file's static initialisation still finds
// it.
std::mutex& listingThreadsLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::thread::id>& listingThreads() {
  static std::set<std::thread::id> threads;
  return threads;
}

std::uint64_t loaded(const std::atomic<std::uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

}  // namespace

SkillSyncWork::Counts SkillSyncWork::Counts::since(const Counts& earlier) const {
  return Counts{listings - earlier.listings, entriesRead - earlier.entriesRead,
                skillFilesRead - earlier.skillFilesRead};
}

// Three separate loads: a snapshot taken while workers count may mix moments.
SkillSyncWork::Counts SkillSyncWork::now() {
  return Counts{loaded(syncListings), loaded(syncEntriesRead), loaded(syncSkillFilesRead)};
}

std::set<std::thread::id> SkillSyncWork::takeListingThreads() {
  std::lock_guard lock(listingThreadsLock());
  // Swapped under the lock, so an id inserted meanwhile waits for the next call.
  return std::exchange(listingThreads(), {});
}

void SkillSyncWork::countListing() {
  syncListings.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(listingThreadsLock());
  listingThreads().insert(std::this_thread::get_id());
}

void SkillSyncWork::countEntry() { syncEntriesRead.fetch_add(1, std::memory_order_relaxed); }

void SkillSyncWork::countSkillFileRead() {
  syncSkillFilesRead.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace varno
