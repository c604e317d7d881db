#pragma once

#include <plist/plist.h>

#include <cstdint>

namespace platform {

// What libplist 2.2's writers (binaryText, xmlText) would make of a tree, known before they run.
// Both walk the tree by recursion; past kPropertyListDepthLimit levels they answer UINT64_MAX.

// The length of plist_to_xml's text: exact but for dates and integers of more than 63 bits,
// which are given the most they could take. The writer indents each line by a tab a level, so a
// deep tree of many values takes far more room in XML than in memory.
uint64_t xmlLength(plist_t root);

// The work of plist_to_bin, in compares of about a byte each. It files every value in 4096
// buckets of a weak hash (text and numbers by their bytes, containers and data by their
// address) to write each value once, and compares a value with every other one of its bucket as
// it goes: many values that share a bucket, as keys and numbers can be made to, cost the square of
// their number.
uint64_t binaryWriterWork(plist_t root);

}  // namespace platform
