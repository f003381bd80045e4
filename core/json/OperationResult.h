#pragma once

// The request and answer of one JSON operation. Both are plain values.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace jexo::core {

// An operation name, matched exactly (case-sensitive, untrimmed), with its
// parameters; every value is text whatever its JSON type was.
struct OperationRequest {
    std::string operation;
    std::unordered_map<std::string, std::string> parameters;
};

// The answer: `httpStatus` is 200 whenever `status` is "ok", and 400, 404 or
// 500 with status "error". `fields` holds the answer's values as text
// ("message", "changed", the key of an id answer, counts); `json` is the whole
// response document.
struct OperationResult {
    std::int32_t httpStatus = 200;
    std::string status = "ok";
    std::string message;
    std::unordered_map<std::string, std::string> fields;
    std::string json;
};

}  // namespace jexo::core
