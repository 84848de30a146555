#ifndef VARNO_KEYEDFILE_KEYEDFILE_H_
#define VARNO_KEYEDFILE_KEYEDFILE_H_

// Placeholder until the engine lands.
struct KeyedFileEngine {};
struct KeyedFile {};

#endif  // VARNO_KEYEDFILE_KEYEDFILE_H_
