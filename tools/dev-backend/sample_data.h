#pragma once
#include "fake_backend.h"

// Merges tools/dev-backend/sample_data.json (compiled in) into the fake's state: each
// top-level section replaces the fake's default section of the same name.
void loadSampleData(mirevo::test::FakeBackend &backend);

// The till's help link opens the documentation host's "/till" ("/en/till" in English); the
// development build points that host at this backend, so it serves a short page there.
void installHelpPages(mirevo::test::FakeBackend &backend);

// Completes the catalogue's picture paths ("/media/...") with the backend's own address.
void aimPictureAddresses(mirevo::test::FakeBackend &backend);

// Adds `count` generated products to the sample catalogue (ids from 1 000 001, texts as a
// shop's catalogue has them, spread over the sample categories, every tenth inactive, some
// with a picture), so that a till can be tried on a large catalogue.
void addGeneratedProducts(mirevo::test::FakeBackend &backend, int count);
