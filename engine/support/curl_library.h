// libcurl, opened when HTTP starts rather than when the program starts.
//
// Linked the usual way, libcurl and the thirty-odd libraries it depends on
// (TLS, Kerberos, LDAP, SSH...) are loaded and relocated before main, which
// delays the first frame. Instead this file defines the libcurl functions the
// engine calls, each forwarding to the library opened on first use. The
// definitions are hidden in the executable, so a program that also links
// libcurl (a benchmark comparing against it) reaches the same functions.
#pragma once

// Opens libcurl and finds every function the engine calls in it; true when
// all are there. Safe from any thread; the work is done once.
bool LoadCurlLibrary();
