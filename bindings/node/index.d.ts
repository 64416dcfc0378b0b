// Types of the Node binding. Amounts are strings holding their exact decimal text ('12.50');
// integers beyond 2^53 are bigint. Member names are those of the C interface (docs/c-api.md).
export type Json = null | boolean | number | bigint | string | Json[] | { [name: string]: Json };
export type Argument = { [name: string]: Json } | Json[] | string | null | undefined;

export declare const ENVIRONMENT_VARIABLE: 'QUENVIRA_LIBRARY';
export declare function version(): string;

export declare class QuenviraError extends Error {
  constructor(code: string, message: string);
  readonly code: string;
}

export declare class Client {
  constructor(options?: Argument);
  readonly handle: bigint;
  readonly closed: boolean;
  close(): void;
  reportUsage(events: Argument): Promise<Record<string, any>>;
  reportUsageSync(events: Argument): Record<string, any>;
  usage(query?: Argument): Promise<Record<string, any>>;
  usageSync(query?: Argument): Record<string, any>;
  meterConsume(request: Argument): Promise<Record<string, any>>;
  meterConsumeSync(request: Argument): Record<string, any>;
  meterBalance(): Promise<Record<string, any>>;
  meterBalanceSync(): Record<string, any>;
  enqueueUsage(events: Argument): Promise<{ queued: number; pending: number }>;
  enqueueUsageSync(events: Argument): { queued: number; pending: number };
  outboxStatus(): Promise<Record<string, any>>;
  outboxStatusSync(): Record<string, any>;
  flush(options?: Argument): Promise<{ pending: number }>;
  flushSync(options?: Argument): { pending: number };
}
