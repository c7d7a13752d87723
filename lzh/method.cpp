// SPDX-License-Identifier: MIT
// The five-byte method ids of the methods this codec knows.

#include <cstring>

#include "lzh/lzh.h"

namespace quendel::lzh {
namespace {

struct MethodName {
    Method method;
    const char* id;
};

// Each method appears here exactly once, so both lookups below stop at the only entry that can
// match.
constexpr MethodName kMethodNames[] = {
    {Method::Stored, "-lh0-"}, {Method::Lh4, "-lh4-"}, {Method::Lh5, "-lh5-"},
    {Method::Lh6, "-lh6-"},    {Method::Lh7, "-lh7-"},
};

}  // namespace

bool method_from_id(const char* id, Method& method) {
    for (const MethodName& name : kMethodNames) {
        // Exactly five bytes are compared and no terminator is looked for, so `id` must have five
        // readable bytes.
        if (std::memcmp(id, name.id, 5) == 0) {
            method = name.method;
            return true;
        }
    }
    return false;
}

const char* method_id(Method method) {
    for (const MethodName& name : kMethodNames) {
        if (name.method == method) return name.id;
    }
    // Every enumerator is in the table, so this is reached only for a value outside them, and it
    // answers with the stored method's id.
    return "-lh0-";
}

}  // namespace quendel::lzh
