/*
 * Checks, counts and copies a deck on a detached thread while the caller waits for a limited time.
 * Both sides share ownership of one Reading, so a late thread still has valid state to write to.
 * Its mutex guards the outcome and the done flag.
 */
#include "slidegrab/deckreader.h"

#include "slidegrab/slidecount.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr qint64 kCopyChunkBytes = 1 << 20;

// What the reading thread and the waiting call share; whoever goes last frees it.
struct Reading {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    DeckReader::Outcome outcome = DeckReader::TimedOut;
};

// Copies through read() and write(), so that a slow source is slow here, on this thread, and a
// refused write fails the copy.
bool copy(const QString& from, const QString& to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    while (true) {
        const QByteArray chunk = in.read(kCopyChunkBytes);
        // An empty chunk means end of file or a failed read, so the error state decides; flush
        // brings out a late write error.
        if (chunk.isEmpty())
            return in.error() == QFileDevice::NoError && in.atEnd() && out.flush();
        if (out.write(chunk) != chunk.size())
            return false;
    }
}

DeckReader::Outcome readDeck(const QString& deckPath, const QString& copyPath)
{
    const QFileInfo source(deckPath);
    if (!source.isFile())
        return DeckReader::Missing;
    if (source.size() == 0)
        return DeckReader::Empty;
    // Any other count, even an undetermined one, goes on to the copy.
    switch (SlideCount::declaredIn(deckPath)) {
    case 0:
        return DeckReader::NoSlide;
    case SlideCount::kTooLarge:
        return DeckReader::TooLarge;
    default:
        break;
    }
    if (!copy(deckPath, copyPath)) {
        QFile::remove(copyPath);
        // A source without read permission also fails the copy, but counts as Missing.
        return QFileInfo(deckPath).isReadable() ? DeckReader::CopyFailed : DeckReader::Missing;
    }
    return DeckReader::Copied;
}

} // namespace

DeckReader::Outcome DeckReader::read(const QString& deckPath, const QString& copyPath, int timeoutMs)
{
    const auto reading = std::make_shared<Reading>();
    try {
        std::thread([reading, deckPath, copyPath] {
            // Runs before the lock is taken; holding it here would keep the caller from timing
            // out.
            const Outcome outcome = readDeck(deckPath, copyPath);
            const std::lock_guard<std::mutex> lock(reading->mutex);
            reading->outcome = outcome;
            reading->done = true;
            reading->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return readDeck(deckPath, copyPath); // no thread to spare: read here, unbounded
    }
    std::unique_lock<std::mutex> lock(reading->mutex);
    // The predicate covers spurious wake-ups and a reading that ended before the wait began.
    reading->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return reading->done; });
    return reading->done ? reading->outcome : TimedOut;
}
