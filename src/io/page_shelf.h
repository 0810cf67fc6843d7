// io/page_shelf.h: buffers of whole pages, mapped for each, and a shelf of those let go
// of, kept for the next buffer of the same size (up to 16 MiB, of which at most 4 MiB in
// blocks larger than an input's 256 KiB reads). Files read one after another, and the
// runs of one small file after another, reuse the same pages instead of mapping and
// faulting in new ones: with many threads each mapping and unmapping takes the process's
// one lock on its address space, and every unmapping interrupts the other cores to
// forget the pages. Whatever is not reused goes back to the system.
#pragma once

#include <cstddef>

namespace tervale {

/// Pages for a buffer of `size` bytes: those of a buffer of that size let go of before,
/// else pages mapped anew. Throws std::bad_alloc when none can be had.
char* takePages(std::size_t size);

/// Lets go of `pages` had from takePages(size): kept on the shelf while it has room,
/// else unmapped.
void letGoOfPages(char* pages, std::size_t size) noexcept;

/// Gives the pages kept on the shelf back to the system: memory ran out.
void giveSparePagesBack();

}  // namespace tervale
