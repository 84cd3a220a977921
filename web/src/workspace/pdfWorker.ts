// pdf.js's worker, started with what older engines lack installed first.
import "./promiseResolvers";
import "pdfjs-dist/legacy/build/pdf.worker.mjs";
