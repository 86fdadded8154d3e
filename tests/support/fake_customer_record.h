#pragma once
// What the fake backend says of one customer wherever an answer carries her: her own
// points rules (else the programme's), and her coupon and game counts.
#include "core/utils/json.h"

namespace mirevo::test {

class FakeBackend;

// {"points_rules", "coupons_count", "games_count"} of `customer` (a map of the customers list).
Json customerRulesAndCounts(FakeBackend &backend, const Json &customer);

} // namespace mirevo::test
