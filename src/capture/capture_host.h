// What starting the capture needs of the window it serves: the adapter index kept in the
// settings, a choice put to the user and the boxes that report failures. The bar provides it;
// the capture code knows nothing else of the window.
#pragma once

#include <cstdint>

#include <wx/arrstr.h>
#include <wx/string.h>

class CaptureHost {
 public:
  // The adapter index of the settings; negative: none chosen yet.
  virtual int32_t AdapterIndex() const = 0;
  virtual void SetAdapterIndex(int32_t index) = 0;
  // The row the user picks from `choices`, counting from 0; -1 when the choice is cancelled.
  virtual int32_t ChooseFromList(const wxString& message, const wxString& caption,
                                 const wxArrayString& choices) = 0;
  // A modal box with an OK button, standing above the window.
  virtual void ShowMessage(const wxString& message, const wxString& caption) = 0;

 protected:
  ~CaptureHost() = default;
};
