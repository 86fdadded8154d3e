#pragma once
// A field of a change record: absent (the column is left out of the statement) or
// present with a value (written; for a nullable column the value may be null).
#include <optional>
#include <type_traits>
#include <utility>

namespace mirevo {

template <typename T>
class Value
{
public:
    Value() = default;
    template <typename U>
        requires std::is_constructible_v<T, U &&> && (!std::is_same_v<std::remove_cvref_t<U>, Value<T>>)
    Value(U &&v) : _present(true), _value(std::forward<U>(v))
    {
    }
    static Value absent() { return Value(); }

    bool present() const { return _present; }
    const T &value() const { return _value; }
    bool operator==(const Value &) const = default;

private:
    bool _present = false;
    T _value{};
};

} // namespace mirevo
