/*
 * Raw-string JSON fixtures held as inline pointers, so every file that includes this header shares
 * one definition of each; none is parsed here.
 */
#pragma once
// JSON fixtures of the test, kept apart from the test class.

inline const char *offlineText1 = R"([ {"id": 7, "name": "Kava", "sku": "K-1", "barcode": "477", "price": 2.5, "image": "https://x/k.png", "variants": [{"id": 1, "label": "Didelis", "price": 3.0}], "regular_price": 3, "categories": [{"id": 1}]}, {"id": 8, "name": "Arbata", "price": 1} ])";
// offlineText2 to offlineText5 are one object split in four: this piece opens it, each piece but
// the last ends on a comma, and offlineText5 closes it, so only their concatenation in order is
// valid JSON.
inline const char *offlineText2 = R"({"id":7,"name":"Kava","description":null,"sku":"K-1","barcode":"477","type":"product",)";
inline const char *offlineText3 = R"("duration_minutes":null,"variants":[{"id":1,"label":"Didelis","price":3.0}],"price":2.5,)";
inline const char *offlineText4 = R"("currency":"EUR","category_id":1,"image_url":"https://x/k.png","image":"https://x/k.png",)";
inline const char *offlineText5 = R"("is_active":true,"regular_price":3.0,"discounted_price":null,"discount_percentage":0.0})";
inline const char *offlineText6 = R"({"data":[]})";
inline const char *offlineText7 = R"({"data":{"products":[]}})";
inline const char *offlineText8 = R"({"data":{"products":[]}})";
inline const char *offlineText9 = R"({"data":{"products":[]}})";
// These names come from offlineText16's products and mix case with Lithuanian letters such as ū
// and ž.
inline const char *offlineText10 = R"(["Juoda kava","Kava su pienu","kavos pupelės"])";
inline const char *offlineText11 = R"(["Rūgštus žalias obuolys"])";
inline const char *offlineText12 = R"(["Rūgštus žalias obuolys"])";
inline const char *offlineText13 = R"(["Žalioji arbata"])";
inline const char *offlineText14 = R"(["Juoda kava"])";
inline const char *offlineText15 = R"(["Kava su pienu"])";
// Seven products with differing optional fields; only id 7 carries is_active false, and id 6's
// name is all capitals.
inline const char *offlineText16 = R"([ {"id": 1, "name": "Kava su pienu", "description": "Didelis puodelis", "sku": "KAV-001", "price": 3.2}, {"id": 2, "name": "Žalioji arbata", "sku": "ARB-001", "price": 2.5}, {"id": 3, "name": "Juoda kava", "barcode": "4770001000042", "price": 2.2}, {"id": 4, "name": "kavos pupelės", "price": 9.9}, {"id": 5, "name": "Rūgštus žalias obuolys", "price": 0.5}, {"id": 6, "name": "ŪKIO SŪRIS", "price": 4.0}, {"id": 7, "name": "Kava neaktyvi", "price": 1.0, "is_active": false} ])";
// An empty product list whose total_count of zero matches it.
inline const char *offlineText17 = R"({"products":[],"total_count":0})";
