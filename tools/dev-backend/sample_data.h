#pragma once
#include "fake_backend.h"

// Merges tools/dev-backend/sample_data.json (compiled in) into the fake's state: each
// top-level section replaces the fake's default section of the same name.
void loadSampleData(mirevo::test::FakeBackend &backend);
