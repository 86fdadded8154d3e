#pragma once
// Application entry: the start-up sequence and the top-level application object.
// The Windows host calls mirevoAppMain with its arguments (which are not read).

namespace mirevo {

int appMain(int argc, char **argv);

} // namespace mirevo
