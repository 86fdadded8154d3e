#pragma once
// Registers the compiled-in assets (translations, fonts, icons, update key).
// The core library is static, so its resources need an explicit hook.
void mirevoInitResources();
