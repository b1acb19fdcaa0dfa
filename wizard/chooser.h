// The folder chooser of Pick Destination (module chooser): the desktop's own
// dialog run as a child process (zenity, else kdialog), or, when neither is
// installed, a path typed into a field drawn on the page. The main loop keeps
// turning while it is open: each pass asks whether an answer has come.
//
// Called by the Pick Destination screen (Find It, and once a pass while open).
// State: g_chooser. Main thread only.
#pragma once

#include <string>

#include "platform/file_ops.h"

enum ChooserState {
  CHOOSER_CLOSED = 0,
  CHOOSER_DIALOG,  // the desktop's dialog runs as a child process
  CHOOSER_TYPING,  // no dialog program: the page shows a field for the path
};

// What a pass of an open chooser answers.
enum { CHOOSER_WAITING = 0, CHOOSER_PICKED, CHOOSER_CANCELLED };

struct Chooser {
  int state = CHOOSER_CLOSED;
  ChildProcess child;   // with CHOOSER_DIALOG
  std::string program;  // the dialog program that runs ("zenity" or "kdialog")
  std::string typed;    // with CHOOSER_TYPING: the path in the field (starts at the start folder)
  int typed_answer = CHOOSER_WAITING;  // set by the page's Select and Cancel buttons
};

extern Chooser g_chooser;

// The dialog's command line for a program, a prompt, a button label and a start folder.
std::vector<std::string> chooser_command(const std::string& program, const std::string& prompt,
                                         const std::string& button, const std::string& start);
// The folder a dialog printed: its first line, ending with "/"; empty when none.
std::string chooser_parse_answer(const std::string& output);

// Opens the chooser at the start folder: zenity, else kdialog, else the field.
void chooser_open(const std::string& prompt, const std::string& button, const std::string& start);
// One pass: CHOOSER_PICKED with *folder (ending with "/"), CHOOSER_CANCELLED,
// or CHOOSER_WAITING while the user chooses. The chooser closes on an answer.
int chooser_poll(std::string* folder);
// Closes a chooser that is still open (the page is left, the program ends).
void chooser_close();
