/// The /View command: the active layout's name, SwitchKey and AltUpper as text lines, and the
/// keyboard picture drawn below them.
#pragma once

void viewLayout();
