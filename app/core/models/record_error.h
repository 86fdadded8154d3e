#pragma once
#include <stdexcept>
#include <string>

namespace mirevo {

// A backend record whose fields have the wrong JSON type; nothing is built from it.
class RecordTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace mirevo
