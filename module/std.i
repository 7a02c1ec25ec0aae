/* The standard container library: strings, vectors, lists, maps, pairs and
   the iterator base shared by every container proxy. */
%include <std_string.i>
%include <std_vector.i>
%include <std_list.i>
%include <std_map.i>
%include <std_pair.i>
