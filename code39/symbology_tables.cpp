/*
 * Points a SymbologyTables at the constant tables, so nothing is copied or needs freeing.
 */
#include "code39/symbology_tables.h"

namespace code39 {

void loadPatternTable(SymbologyTables& tables) {
  tables.code39PatternTable = &kCode39Patterns;
}

void loadCheckCharacterSet(SymbologyTables& tables) {
  tables.checkCharacterSet = &kCheckCharacters;
  tables.checkValues = &kCheckValues;
}

}  // namespace code39
