#include "file_io.h"

namespace zema {

// A batch on Windows is one file, flushed and moved at once: start makes the
// flush.
struct BackgroundFlush::Thread {};

BackgroundFlush::BackgroundFlush() = default;

BackgroundFlush::~BackgroundFlush() = default;

void BackgroundFlush::start(std::span<const SystemFile> files)
{
    files_ = files;
    started_ = true;
    error_ = flush_all_to_disk(files_);
}

std::error_code BackgroundFlush::wait()
{
    const bool started = started_;
    started_ = false;
    return started ? error_ : std::error_code();
}

std::error_code BackgroundFlush::flush(std::span<const SystemFile> files)
{
    return flush_all_to_disk(files);
}

} // namespace zema
