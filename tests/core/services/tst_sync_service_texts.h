#pragma once
// JSON fixtures of the test, kept apart from the test class.

inline const char *syncText1 = R"([ {"id": 1, "name": "Kava", "categories": [{"id": 3}, {"id": 5}], "price": 2.5, "barcode": 4770001, "variants": [{"id": 1, "label": "Mažas"}], "image": "https://x/k.png", "duration_minutes": 30.7}, {"id": 2, "categories": [], "category_id": 7, "variants": []}, {"id": 3, "name": "Be kategorijų", "categories": [{"id": 9}, "x", {"id": "bad"}], "price": 1} ])";
inline const char *syncText2 = R"([{"id": 3, "name": "Gėrimai"}, {"id": 5}])";
