/* The vision library's constants that no class scopes are declared in
   headers of their own, each read at its place in the top interface so that
   the module dictionary follows the library's declaration order; constants
   scoped by a class arrive with their class. */
%define %zn_constants(HEADER)
%{
#include HEADER
%}
%include HEADER
%enddef
