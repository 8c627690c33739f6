// The test allocator for this program, which heap_probe.hpp watches frees
// through. It replaces malloc and free for the whole program, so it is built
// here alone.
#include "support/failing_alloc.hpp"
