// Decoding of an LZMA chunk container: records one after the other, each an
// LZMA stream of its own with its decoded length in its header (LzmaRecord).
#pragma once

#include <cstdint>

// Decodes every record of the container `in` (of `total` bytes) and writes
// the decoded bytes to `out`, from its start, in the records' order. The
// records' headers are checked first (magic, lengths); records are then
// decoded by two threads where there are two processors and at least two
// records, each record read whole into memory and written at its place.
// False for a container that is not made of whole records, a record that
// does not decode to its declared length, or a failed read or write; `out`
// may then hold part of the bytes.
[[nodiscard]] bool DecodeLzmaContainer(int in, int64_t total, int out);
