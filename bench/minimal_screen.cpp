// The peer of the program's start-up: the least a full-screen ncurses program does to show
// one 80 × 25 screen in colour, with box drawing, and wait for a key.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  curs_set(0);
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLUE);
  bkgd(COLOR_PAIR(1));
  erase();
  attron(COLOR_PAIR(1) | A_BOLD);
  mvaddwstr(0, 0,
            L"╔══════════════════════════════════════════════════════════════════════════════╗");
  for (int row = 1; row < 24; ++row) {
    mvaddwstr(row, 0, L"║");
    mvaddwstr(row, 79, L"║");
  }
  mvaddwstr(2, 30, L"A minimal screen");
  for (int row = 6; row < 20; ++row) {
    mvaddwstr(row, 8, L"│ │█ █│█││ │█│█ █│ ││█│ █││ ││█ █ █ █│ ││█ █ ││││█ │█││ │█ █│");
  }
  mvaddwstr(22, 26, L"Press any key to leave");
  mvaddwstr(24, 0,
            L"╚══════════════════════════════════════════════════════════════════════════════");
  refresh();
  getch();
  endwin();
  return 0;
}
