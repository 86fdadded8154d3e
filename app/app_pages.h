#pragma once
// The screens behind the router's routes. Routes whose screens have not been built yet
// keep the router's titled placeholder pages.

namespace mirevo {

class AppRouter;

void installPages(AppRouter &router);

} // namespace mirevo
