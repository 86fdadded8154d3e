#pragma once
// Shop choices the session holder completed in this run, also of the shop already in force:
// the router tells a made choice by this count where the shop id alone does not change.
namespace mirevo {

int completedShopChoices();

} // namespace mirevo
