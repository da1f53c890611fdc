/// After a save that was refused: the refusal over the keyboard picture (the failure's message,
/// then why), and the user's choice to try again, to save under another name, or to go back to
/// editing with every change kept.
#pragma once
#include <string>

enum class RefusalAnswer { Retry, SaveAs, Cancel };

// Shows the refusal's lines and returns the button taken.
RefusalAnswer askAfterRefusedSave(const std::string& refusal);
// A new file name typed in the same box, starting from `name`; empty after Esc.
std::string askNewFileName(const std::string& name);
