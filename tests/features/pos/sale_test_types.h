#pragma once
// Types the sale-model tables carry in their columns.
#include "core/utils/json.h"

#include <QMetaType>

#include <optional>

using OptDouble = std::optional<double>;
Q_DECLARE_METATYPE(OptDouble)
Q_DECLARE_METATYPE(mirevo::Json)
