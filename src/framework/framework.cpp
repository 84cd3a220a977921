// Framework seam: shared declarations live in the headers of this folder.
