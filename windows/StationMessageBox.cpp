/*
 * Shows a text in a system message box; the call returns only when that box has closed.
 */
#include "windows/StationMessageBox.h"

#include "control/FormDesign.h"
#include "platform/windows/WideText.h"
#include "platform/windows/Win32.h"

void StationMessageBox::Show(const std::string &text)
{
    MessageBoxW(owner, WideFromWindows1252(text).c_str(), WideFromUtf8(FormDesign::Caption).c_str(),
                MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
}
