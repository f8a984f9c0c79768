// The functions a caller's key goes through on its way to its echo are marked FIZZORA_HOT: the
// compiler places them together, apart from the rest of the program, so that a key typed after a
// pause finds few of their pages and cache lines cold.
#ifndef FIZZORA_OS_HOT_PATH_H_
#define FIZZORA_OS_HOT_PATH_H_

#define FIZZORA_HOT [[gnu::hot]]

#endif  // FIZZORA_OS_HOT_PATH_H_
